# Run by CTest (through a test include file) before the tests: lists the test
# program's GoogleTest suites and writes one CTest test per suite. A test
# process of the sanitizer build costs about half a second before its first
# test runs (the shadow memory, the program's static tables), so a process per
# suite instead of one per test case saves most of that.
#
# In: exe (test program), out (file to write), prefix (test name prefix),
# props (the tests' properties as CMake arguments).
execute_process(COMMAND "${exe}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  # A program that cannot list its tests stays one failing test: the listing.
  file(WRITE "${out}" "add_test([==[${prefix}${exe}]==] \"${exe}\" --gtest_list_tests)\n")
  return()
endif()
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot; a typed or
  # parameterised suite is followed by "  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    string(APPEND script
      "add_test([==[${prefix}${suite}]==] \"${exe}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${prefix}${suite}]==] PROPERTIES ${props})\n")
  endif()
endforeach()
file(WRITE "${out}" "${script}")

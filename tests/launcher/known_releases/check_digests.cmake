# cmake -DMODULE=<known_releases.cmake> -P check_digests.cmake: the values the
# build accepts for the release digests and the message for each it refuses.
cmake_minimum_required(VERSION 3.25)
include(${MODULE})

set(md5 "0123456789abcdef0123456789abcdef")
set(sha "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")
set(failures "")
# Each case: the three values (a dash for empty), then the expected message
# (a dash for none).
set(cases
  "-|-|-|-"
  "${md5}|${md5}|${sha}|-"
  "${md5}|-|-|-"
  "-|-|${sha}|-"
  "0123456789ABCDEF0123456789abcdef|-|-|TOVRIN_ORL_10_MD5 must be empty or 32 lower-case hexadecimal digits (got \"0123456789ABCDEF0123456789abcdef\")"
  "-|${md5}0|-|TOVRIN_ORL_16_MD5 must be empty or 32 lower-case hexadecimal digits (got \"${md5}0\")"
  "-|-|${md5}|TOVRIN_RK_EN_SHA256 must be empty or 64 lower-case hexadecimal digits (got \"${md5}\")"
  "-|-|${sha}g|TOVRIN_RK_EN_SHA256 must be empty or 64 lower-case hexadecimal digits (got \"${sha}g\")"
  "${sha}|-|-|TOVRIN_ORL_10_MD5 must be empty or 32 lower-case hexadecimal digits (got \"${sha}\")"
  " ${md5}|-|-|TOVRIN_ORL_10_MD5 must be empty or 32 lower-case hexadecimal digits (got \" ${md5}\")"
  # The first bad value is the one named.
  "x|y|z|TOVRIN_ORL_10_MD5 must be empty or 32 lower-case hexadecimal digits (got \"x\")")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(TRANSFORM fields REPLACE "^-$" "")
  list(GET fields 0 orl10)
  list(GET fields 1 orl16)
  list(GET fields 2 rk)
  list(GET fields 3 expected)
  tovrin_known_release_definitions(definitions error "${orl10}" "${orl16}" "${rk}")
  if(NOT error STREQUAL expected)
    string(APPEND failures "\n  ${case}: got \"${error}\"")
  endif()
  if(NOT expected AND NOT definitions STREQUAL
     "TOVRIN_ORL_10_MD5=\"${orl10}\";TOVRIN_ORL_16_MD5=\"${orl16}\";TOVRIN_RK_EN_SHA256=\"${rk}\"")
    string(APPEND failures "\n  ${case}: definitions ${definitions}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "release digest check:${failures}")
endif()

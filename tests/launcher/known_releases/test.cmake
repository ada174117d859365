# Included by tests/CMakeLists.txt for this folder's test program (${name}):
# the release table built with the digests of the fixture executables, as a
# packager builds it with those of the released ones. The digests below are
# md5sum and sha256sum of tn::test::PeImage{.fill = F}.write() for F 0x10,
# 0x00 and 0x5a (the test checks that the fixtures still have them).
tovrin_known_release_definitions(fixture_definitions fixture_error
  "11ff3a2e870399d24afca3b0b435d947"
  "af880d7811047fb350d932e7db8fb6bb"
  "181eb3b8ae34c4bfb2a3f346540f575ef974baf74f892a7ef14124c5c6b10088")
if(fixture_error)
  message(FATAL_ERROR "${fixture_error}")
endif()
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/launcher/gamefiles/known_releases.cpp)
target_compile_definitions(${name} PRIVATE ${fixture_definitions})

# The configure-time check of the three settings, run as a script.
add_test(NAME KnownReleasesConfigureCheck
  COMMAND ${CMAKE_COMMAND} -DMODULE=${PROJECT_SOURCE_DIR}/launcher/gamefiles/known_releases.cmake
          -P ${CMAKE_CURRENT_LIST_DIR}/check_digests.cmake)

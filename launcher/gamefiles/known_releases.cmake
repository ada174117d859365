# The digests of the games' released executables, by which a game folder's
# release is recognised. They are build settings beside the release key: no
# value can be known inside this repository, and without them no game folder
# is usable (the executable is never recognised). A packager takes them from
# the released executables:
#   md5sum ORLIMAR.EXE      -> TOVRIN_ORL_10_MD5 or TOVRIN_ORL_16_MD5
#   sha256sum RAKHAVEL.EXE  -> TOVRIN_RK_EN_SHA256
# An empty value leaves its row of the table matching nothing.

# Sets `out` to "" when `value` is empty or exactly `digits` lower-case
# hexadecimal digits, else to a message that names the setting.
function(tovrin_check_release_digest out name value digits)
  string(LENGTH "${value}" length)
  if(value STREQUAL "" OR (length EQUAL digits AND value MATCHES "^[0-9a-f]+$"))
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${name} must be empty or ${digits} lower-case hexadecimal digits (got \"${value}\")"
        PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to the compile definitions of launcher/gamefiles/known_releases.cpp
# for the three digests, and `error` to "" or the message of the first value
# that is not a digest of its kind.
function(tovrin_known_release_definitions out error orl10 orl16 rk)
  tovrin_check_release_digest(problem TOVRIN_ORL_10_MD5 "${orl10}" 32)
  if(NOT problem)
    tovrin_check_release_digest(problem TOVRIN_ORL_16_MD5 "${orl16}" 32)
  endif()
  if(NOT problem)
    tovrin_check_release_digest(problem TOVRIN_RK_EN_SHA256 "${rk}" 64)
  endif()
  set(${out} "TOVRIN_ORL_10_MD5=\"${orl10}\"" "TOVRIN_ORL_16_MD5=\"${orl16}\""
      "TOVRIN_RK_EN_SHA256=\"${rk}\"" PARENT_SCOPE)
  set(${error} "${problem}" PARENT_SCOPE)
endfunction()

# Every wait ceiling of the tests is scaled by QV_TEST_TIME_SCALE (default 3; web/tests/time-scale.mjs
# reads it for the web tests and the lane, the end-to-end scripts read it themselves). The CTest
# time-outs of the end-to-end tests around those waits follow the same setting, read at configure time.
set(QV_TEST_TIME_SCALE_HUNDREDTHS 300)
if("$ENV{QV_TEST_TIME_SCALE}" MATCHES "^([0-9]+)(\\.([0-9]*))?$")
  # CMake's math is integral: the scale in hundredths.
  set(_fraction "${CMAKE_MATCH_3}00")
  string(SUBSTRING "${_fraction}" 0 2 _fraction)
  math(EXPR _hundredths "${CMAKE_MATCH_1} * 100 + 1${_fraction} - 100")
  if(_hundredths GREATER 0)
    set(QV_TEST_TIME_SCALE_HUNDREDTHS ${_hundredths})
  endif()
endif()

# qv_test_timeout(<out> <seconds>): a CTest time-out of <seconds> on an ordinary machine, scaled.
function(qv_test_timeout out seconds)
  math(EXPR scaled "(${seconds} * ${QV_TEST_TIME_SCALE_HUNDREDTHS} + 99) / 100")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

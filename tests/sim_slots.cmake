# Read by CTest (TEST_INCLUDE_FILES of tests/, after the generated sim_slots_config.cmake): deals
# the tests of the programs that talk to the simulator out to the simulators of the build.
#
# tesmo_sim_slots(PROGRAM TESTS): each test of the list gets one slot: its simulator's fixture,
# its lock (one test per simulator at a time) and its environment. The tests are dealt in turn,
# carrying on across programs, so that every program's cases spread over all simulators.
function(tesmo_sim_slots program tests)
  get_property(next GLOBAL PROPERTY TESMO_SIM_NEXT_SLOT)
  if(NOT next)
    set(next 0)
  endif()
  foreach(test IN LISTS tests)
    set(slot ${next})
    math(EXPR next "(${next} + 1) % ${TESMO_SIM_SLOT_COUNT}")
    set_tests_properties("${test}" PROPERTIES
      FIXTURES_REQUIRED ${TESMO_SIM_SLOT_NAME_${slot}}
      RESOURCE_LOCK ${TESMO_SIM_SLOT_NAME_${slot}}
      ENVIRONMENT "${TESMO_SIM_SLOT_ENV_${slot}}")
  endforeach()
  set_property(GLOBAL PROPERTY TESMO_SIM_NEXT_SLOT ${next})
endfunction()

# Read by CTest (TEST_INCLUDE_FILES of tests/, after the generated sim_slots_config.cmake and
# test_costs.cmake): gives the cases of each test program their costs and deals the cases of the
# programs that talk to the simulator out to the simulators of the build.
#
# tesmo_deal_tests(PROGRAM TESTS [SIM] [MEDIA]): each test of the list gets its cost, if
# test_costs.cmake has one. With SIM, each gets one slot: its simulator's fixture, its lock (one
# test per simulator at a time) and its environment; the tests are dealt in turn, carrying on
# across programs, so that every program's cases spread over all simulators. With MEDIA, each
# also holds one of the locks of the tests with media peers (tesmo_media_0 or tesmo_media_1, dealt in
# turn across programs: at most TESMO_MEDIA_LANES such tests at a time).
function(tesmo_deal_tests program tests)
  cmake_parse_arguments(D "SIM;MEDIA" "" "" ${ARGN})
  get_property(next GLOBAL PROPERTY TESMO_SIM_NEXT_SLOT)
  if(NOT next)
    set(next 0)
  endif()
  get_property(media_next GLOBAL PROPERTY TESMO_MEDIA_NEXT_LANE)
  if(NOT media_next)
    set(media_next 0)
  endif()
  foreach(test IN LISTS tests)
    if(DEFINED "TESMO_TEST_COST_${test}")
      set_tests_properties("${test}" PROPERTIES COST "${TESMO_TEST_COST_${test}}")
    endif()
    set(locks "")
    if(D_MEDIA)
      set(locks tesmo_media_${media_next})
      math(EXPR media_next "(${media_next} + 1) % ${TESMO_MEDIA_LANES}")
    endif()
    if(D_SIM)
      set(slot ${next})
      math(EXPR next "(${next} + 1) % ${TESMO_SIM_SLOT_COUNT}")
      list(APPEND locks ${TESMO_SIM_SLOT_NAME_${slot}})
      set_tests_properties("${test}" PROPERTIES
        FIXTURES_REQUIRED ${TESMO_SIM_SLOT_NAME_${slot}}
        ENVIRONMENT "${TESMO_SIM_SLOT_ENV_${slot}}")
    endif()
    if(locks)
      set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY TESMO_SIM_NEXT_SLOT ${next})
  set_property(GLOBAL PROPERTY TESMO_MEDIA_NEXT_LANE ${media_next})
endfunction()

# End-to-end tests of the tray icon and the skin; include()d from
# tests/e2e/CMakeLists.txt. Each script starts its own headless session.
if(TARGET ondrava)
  foreach(test tray_icon skin_frame)
    add_test(NAME e2e_${test} COMMAND ${CMAKE_CURRENT_LIST_DIR}/test_${test}.sh)
    set_tests_properties(e2e_${test} PROPERTIES
      LABELS e2e
      ENVIRONMENT "ONDRAVA_EXE=$<TARGET_FILE:ondrava>;WAVSCAN=$<TARGET_FILE:wavscan>;ONDRAVA_E2E_OUT=${CMAKE_BINARY_DIR}/e2e-out"
      TIMEOUT 180
    )
  endforeach()
endif()

# What `cmake --install` puts where the freedesktop specifications expect it: the programs in
# bin/, each application's resource folder in share/<program>/, a desktop entry and an icon per
# application, and the MIME type of property lists, which the desktop's own database lacks.
# An application's entries are installed once its program exists.
foreach(program Morvane Galvora Nodewell)
  if(TARGET ${program})
    string(TOLOWER ${program} id)
    install(TARGETS ${program} RUNTIME DESTINATION bin)
    install(DIRECTORY ${ZB_SHARE_DIR}/${id}/ DESTINATION share/${id} OPTIONAL)
    install(FILES ${CMAKE_SOURCE_DIR}/install/applications/${id}.desktop DESTINATION share/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/install/icons/${id}.svg DESTINATION share/icons/hicolor/scalable/apps)
  endif()
endforeach()
# The tools and helpers are found beside the applications.
foreach(tool aesend Morphan Parcelor Morvane.SMJobHelper2 Galvora.SMJobHelper)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()
# Modules the programs load when first needed, from lib/ztexsuite/ beside bin/.
foreach(module zb_pdflinks zb_pdfrender)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION lib/ztexsuite)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/install/mime/ztexsuite.xml DESTINATION share/mime/packages)

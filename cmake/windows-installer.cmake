# The Windows installer and the zip for those who do not install, both built on Linux by the target
# installer: qim-VERSION-x64.msi (wixl, from msitools) and qim-VERSION-x64.zip in the build folder,
# holding qimw.exe, qim.exe, qimmem.dll, the platform's DLL, the README and the icon.
if(NOT TARGET qimw)
  return()
endif()
find_program(QIM_WIXL wixl)
find_program(QIM_MSIBUILD msibuild)
set(QIM_INSTALLER_BASE qim-${PROJECT_VERSION}-x64)
set(QIM_MSI ${CMAKE_BINARY_DIR}/${QIM_INSTALLER_BASE}.msi)
set(QIM_ZIP ${CMAKE_BINARY_DIR}/${QIM_INSTALLER_BASE}.zip)
set(packaging ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/windows/qim.wxs.in ${packaging}/qim.wxs @ONLY)

# The files in a folder of the installer's name, the README as a text file, as the zip holds them
# and as the installer's description names them.
set(stage ${packaging}/${QIM_INSTALLER_BASE})
set(files $<TARGET_FILE:qimw> $<TARGET_FILE:qim> $<TARGET_FILE:qimmem> $<TARGET_FILE:qimplatform>
  ${QIMW_ICO})
add_custom_command(OUTPUT ${stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${files} ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${stage}/README.txt
  # The programs without their debugging information, a fifth of their size.
  COMMAND ${CMAKE_STRIP} --strip-debug ${stage}/qimw.exe ${stage}/qim.exe ${stage}/qimmem.dll
          ${stage}/qimplatform.dll
  DEPENDS ${files} ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Gathering the files of ${QIM_INSTALLER_BASE}")
add_custom_command(OUTPUT ${QIM_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QIM_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QIM_ZIP} --format=zip ${QIM_INSTALLER_BASE}
  WORKING_DIRECTORY ${packaging}
  DEPENDS ${stage}/README.txt
  COMMENT "Writing ${QIM_INSTALLER_BASE}.zip")
if(QIM_WIXL AND QIM_MSIBUILD)
  set(make_msi COMMAND ${QIM_WIXL} --arch x64 -o ${QIM_MSI} ${packaging}/qim.wxs
               COMMAND ${CMAKE_COMMAND} -DMSIBUILD=${QIM_MSIBUILD} -DMSI=${QIM_MSI}
                       -P ${PROJECT_SOURCE_DIR}/packaging/windows/add-path.cmake)
else()
  set(make_msi COMMAND ${CMAKE_COMMAND} -E echo "the installer needs wixl and msitools"
               COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_command(OUTPUT ${QIM_MSI}
  ${make_msi}
  WORKING_DIRECTORY ${stage}
  VERBATIM
  DEPENDS ${packaging}/qim.wxs ${stage}/README.txt
          ${PROJECT_SOURCE_DIR}/packaging/windows/add-path.cmake
  COMMENT "Writing ${QIM_INSTALLER_BASE}.msi")
add_custom_target(installer DEPENDS ${QIM_MSI} ${QIM_ZIP})
add_dependencies(installer qimw qim qimmem qimplatform qimw_ico)

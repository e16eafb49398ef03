# Adds the PATH entry of the feature OnPath (component Path) to the installer that wixl wrote,
# which has no environment table: appended to the system's PATH at install and taken out again
# at removal, as WiX writes it.
#   cmake -DMSIBUILD=msibuild -DMSI=qim.msi -P add-path.cmake
execute_process(COMMAND ${MSIBUILD} ${MSI}
  -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
  -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'Path')"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${MSI})
  message(FATAL_ERROR "msibuild could not add the PATH entry to ${MSI}")
endif()

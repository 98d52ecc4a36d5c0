# Runs at install time: writes the desktop entry with the installed program's
# path and installs it (so it is listed in install_manifest.txt).
set(program "${CMAKE_INSTALL_PREFIX}/bin/tarno")
# A path with reserved characters is quoted, as the desktop entry format asks.
if(program MATCHES "[^A-Za-z0-9_./+-]")
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "`" "\\`" program "${program}")
  string(REPLACE "$" "\\$" program "${program}")
  set(program "\"${program}\"")
  # The value itself escapes its backslashes once more.
  string(REPLACE "\\" "\\\\" program "${program}")
endif()
string(REPLACE "%" "%%" program "${program}")
file(READ "${TARNO_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@TARNO_EXEC@" "${program}" entry "${entry}")
file(WRITE "${TARNO_DESKTOP_STAGING}/tarno.desktop" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${TARNO_DESKTOP_STAGING}/tarno.desktop")

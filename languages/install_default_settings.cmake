# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the default setting.ini into the program folder unless one is there:
# a user's own settings are never overwritten by a rebuild.
if(NOT EXISTS "${DEST}")
  configure_file("${SRC}" "${DEST}" COPYONLY)
endif()

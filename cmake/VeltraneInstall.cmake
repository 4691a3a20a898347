# SPDX-License-Identifier: GPL-3.0-or-later
# Installed layout. The program looks for setting.ini and languages/ beside its
# own file, so everything lives in one program folder; PREFIX/bin only holds
# relative links into it (the kernel resolves /proc/self/exe through them).
#
#   PREFIX/lib/veltrane/{veltrane, veltrane-batch, languages/, setting.ini}
#   PREFIX/bin/{veltrane, veltrane-batch} -> ../lib/veltrane/...
#   PREFIX/share/applications/veltrane.desktop
#   PREFIX/share/icons/hicolor/<size>/apps/veltrane.png
set(VELTRANE_INSTALL_PROGRAM_DIR lib/veltrane)
set(VELTRANE_INSTALL_BIN_DIR bin)
set(VELTRANE_INSTALL_DATA_DIR share)

# veltrane_install_program(TARGET): the executable into the program folder and
# its link in bin/. DESTDIR is honoured, so packagers can stage the tree.
function(veltrane_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${VELTRANE_INSTALL_PROGRAM_DIR})
  file(RELATIVE_PATH to_program /${VELTRANE_INSTALL_BIN_DIR} /${VELTRANE_INSTALL_PROGRAM_DIR})
  set(link "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELTRANE_INSTALL_BIN_DIR}/${target}")
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELTRANE_INSTALL_BIN_DIR}\")
    message(STATUS \"Linking: ${link} -> ${to_program}/${target}\")
    file(CREATE_LINK \"${to_program}/${target}\" \"${link}\" SYMBOLIC)")
endfunction()

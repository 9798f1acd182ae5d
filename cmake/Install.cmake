# What `cmake --install build --prefix P` and the Debian package (`cpack -G DEB` in the build
# folder) hold: the two programs in P/bin, their man pages made from their --help, the README.
include(GNUInstallDirs)

set(TUNEBLK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(TUNEBLK_HELP_TO_MAN ${CMAKE_SOURCE_DIR}/cmake/help-to-man.sh)
add_custom_command(
  OUTPUT ${TUNEBLK_MAN_DIR}/tuneblk.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TUNEBLK_MAN_DIR}
  COMMAND ${TUNEBLK_HELP_TO_MAN} ${TUNEBLK_MAN_DIR}/tuneblk.1 $<TARGET_FILE:tuneblk>
          "inspect, play, render, export, trace and build FM tune blocks"
          "0 on success; 1 when a file cannot be read or written (the message gives the system's reason); 2 for a bad command line, option or value, and for a block or tune that cannot be used."
          --subcommands
  DEPENDS tuneblk ${TUNEBLK_HELP_TO_MAN}
  COMMENT "Writing the tuneblk man page"
  VERBATIM)
add_custom_command(
  OUTPUT ${TUNEBLK_MAN_DIR}/testfm.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TUNEBLK_MAN_DIR}
  COMMAND ${TUNEBLK_HELP_TO_MAN} ${TUNEBLK_MAN_DIR}/testfm.1 $<TARGET_FILE:testfm>
          "the tune block tester: plays a block's tunes from the keyboard on an emulated DOS PC with an FM chip"
          "0 once the tester ends, also after its own messages (\"Error reading file.\"); 2 for a bad host option; 129, 130 or 143 when ended by SIGHUP, SIGINT or SIGTERM."
  DEPENDS testfm ${TUNEBLK_HELP_TO_MAN}
  COMMENT "Writing the testfm man page"
  VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${TUNEBLK_MAN_DIR}/tuneblk.1 ${TUNEBLK_MAN_DIR}/testfm.1)

install(TARGETS testfm tuneblk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TUNEBLK_MAN_DIR}/tuneblk.1 ${TUNEBLK_MAN_DIR}/testfm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tuneblk)

# The Debian package: its library dependencies come from dpkg-shlibdeps (in dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tuneblk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FM tune-block tester (testfm) and tools (tuneblk)")
set(CPACK_PACKAGE_DESCRIPTION
    "testfm plays the tunes of a tune block on an emulated DOS PC with a YM3812 (OPL2) FM chip;\ntuneblk inspects, plays, renders, exports, traces and builds tune blocks.")
set(CPACK_PACKAGE_CONTACT "tuneblk maintainers <tuneblk@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The install holds what it should: both programs run from P/bin and each page has every command.
if(TUNEBLK_TESTS)
  add_test(NAME Install.PrefixHoldsProgramsManPagesAndReadme
           COMMAND bash -c [=[
set -e
p=$(mktemp -d); trap 'rm -rf "$p"' EXIT
cmake --install "$0" --prefix "$p" >/dev/null
"$p/bin/tuneblk" --version | grep -q '^tuneblk '
"$p/bin/testfm" --version | grep -q '^testfm '
test -f "$p/share/doc/tuneblk/README.md"
for cmd in info play render export trace plot build unpack chip "chip render" "chip compare"; do
  grep -q "^\.SS $cmd\$" "$p/share/man/man1/tuneblk.1" || { echo "tuneblk.1 lacks $cmd"; exit 1; }
done
grep -q -- '--keys' "$p/share/man/man1/testfm.1"
]=] ${CMAKE_BINARY_DIR})
endif()

# The README's examples run as written, with the programs where the README says they are.
if(TUNEBLK_TESTS)
  add_test(NAME Readme.ExamplesRunAsWritten COMMAND ${CMAKE_SOURCE_DIR}/scripts/readme-examples ${CMAKE_BINARY_DIR})
  # Under the leak checker, fontconfig's process-long cache (the piano roll's text) is no leak.
  set_tests_properties(Readme.ExamplesRunAsWritten PROPERTIES
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/render-lsan.supp")
endif()

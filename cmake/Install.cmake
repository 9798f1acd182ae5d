# What `cmake --install build --prefix P` and the Debian package (`cpack -G DEB` in the build
# folder) hold: the two programs in P/bin, their man pages made from their --help (gzipped, as
# Debian keeps them), the README, copyright and changelog in P/share/doc/tuneblk, and the demo
# block with its MIDI files and bank in P/share/tuneblk, so the README's examples run after an
# install too.
include(GNUInstallDirs)

set(TUNEBLK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(TUNEBLK_HELP_TO_MAN ${CMAKE_SOURCE_DIR}/cmake/help-to-man.sh)
set(TUNEBLK_FILES_TEXT
    "/usr/share/tuneblk/DEMO.BLK (PREFIX/share/tuneblk after cmake --install): the demo block, five tunes; beside it midi/, the MIDI files and the bank of SBI files it is built from. Copy the folder to work in it: cp -r /usr/share/tuneblk ~/demo")
add_custom_command(
  OUTPUT ${TUNEBLK_MAN_DIR}/tuneblk.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TUNEBLK_MAN_DIR}
  COMMAND ${TUNEBLK_HELP_TO_MAN} ${TUNEBLK_MAN_DIR}/tuneblk.1 $<TARGET_FILE:tuneblk>
          "inspect, play, render, export, trace and build FM tune blocks"
          "0 on success; 1 when a file cannot be read or written (the message gives the system's reason); 2 for a bad command line, option or value, and for a block or tune that cannot be used."
          "testfm(1)" "${TUNEBLK_FILES_TEXT}"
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
          "tuneblk(1)" "${TUNEBLK_FILES_TEXT}"
  DEPENDS testfm ${TUNEBLK_HELP_TO_MAN}
  COMMENT "Writing the testfm man page"
  VERBATIM)
# Debian wants man pages and changelogs compressed with gzip -9n (no name or time stamp inside,
# so the package builds the same each time).
set(TUNEBLK_CHANGELOG ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
foreach(page tuneblk.1 testfm.1 changelog)
  set(source ${TUNEBLK_MAN_DIR}/${page})
  if(page STREQUAL changelog)
    set(source ${TUNEBLK_CHANGELOG})
  endif()
  add_custom_command(
    OUTPUT ${TUNEBLK_MAN_DIR}/${page}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${source} ${TUNEBLK_MAN_DIR}/${page}.gz
    DEPENDS ${source}
    VERBATIM)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TUNEBLK_MAN_DIR}/tuneblk.1.gz ${TUNEBLK_MAN_DIR}/testfm.1.gz
                                        ${TUNEBLK_MAN_DIR}/changelog.gz)

# The changelog's newest entry names the version the package is built as.
file(STRINGS ${TUNEBLK_CHANGELOG} TUNEBLK_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TUNEBLK_CHANGELOG_TOP MATCHES "^tuneblk \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with '${TUNEBLK_CHANGELOG_TOP}', not an entry for version ${PROJECT_VERSION}")
endif()

install(TARGETS testfm tuneblk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TUNEBLK_MAN_DIR}/tuneblk.1.gz ${TUNEBLK_MAN_DIR}/testfm.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${TUNEBLK_MAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tuneblk)
set(TUNEBLK_DEMO_DIR ${CMAKE_BINARY_DIR}/examples/demo)
install(FILES ${TUNEBLK_DEMO_DIR}/DEMO.BLK DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tuneblk)
install(DIRECTORY ${TUNEBLK_DEMO_DIR}/midi DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tuneblk)

# The Debian package: its library dependencies come from dpkg-shlibdeps (in dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tuneblk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FM tune-block tester (testfm) and tools (tuneblk)")
# Debian's description lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "testfm plays the tunes of a tune block on an emulated DOS PC with a YM3812\n(OPL2) FM chip; tuneblk inspects, plays, renders, exports, traces and builds\ntune blocks. The demo block is in /usr/share/tuneblk.")
set(TUNEBLK_PACKAGE_CONTACT "tuneblk maintainers <tuneblk@example.org>" CACHE STRING
    "The Debian package's Maintainer: name <address>")
set(CPACK_PACKAGE_CONTACT ${TUNEBLK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The install holds what it should: both programs run from P/bin, the demo block from
# P/share/tuneblk, each page has every command, reads in 80 columns without a warning from man,
# names the other page, and testfm's tells the command tail's rule.
if(TUNEBLK_TESTS)
  add_test(NAME Install.PrefixHoldsProgramsPagesAndDemo
           COMMAND bash -c [=[
set -e
p=$(mktemp -d); trap 'rm -rf "$p"' EXIT
cmake --install "$0" --prefix "$p" >/dev/null
"$p/bin/tuneblk" --version | grep -q '^tuneblk '
"$p/bin/testfm" --version | grep -q '^testfm '
doc=$p/share/doc/tuneblk man1=$p/share/man/man1
test -f "$doc/README.md" && test -f "$doc/copyright" && gzip -t "$doc/changelog.gz"
"$p/bin/tuneblk" info "$p/share/tuneblk/DEMO.BLK" | grep -q 'DEMO.BLK: 5 tunes'
test -d "$p/share/tuneblk/midi/bank"
for cmd in info play render export trace plot build unpack chip "chip render" "chip compare"; do
  zcat "$man1/tuneblk.1.gz" | grep -q "^\.SS $cmd\$" || { echo "tuneblk.1 lacks $cmd"; exit 1; }
done
for page in tuneblk testfm; do
  text=$(MANWIDTH=80 man --warnings -l "$man1/$page.1.gz" 2>"$p/warnings")
  [ ! -s "$p/warnings" ] || { echo "man warns on $page.1:"; cat "$p/warnings"; exit 1; }
  wide=$(printf '%s
' "$text" | perl -CS -ne 'print if length($_) > 81')
  [ -z "$wide" ] || { echo "$page.1 is wider than 80 columns at MANWIDTH=80:"; echo "$wide"; exit 1; }
  printf '%s
' "$text" | grep -q '^SEE ALSO' || { echo "$page.1 has no SEE ALSO"; exit 1; }
done
MANWIDTH=80 man -l "$man1/testfm.1.gz" | grep -q 'tuneblk(1)'
MANWIDTH=80 man -l "$man1/tuneblk.1.gz" | grep -q 'testfm(1)'
MANWIDTH=80 man -l "$man1/testfm.1.gz" | tr -s ' \n' ' ' | grep -q '/ begins a switch'
MANWIDTH=80 man -l "$man1/testfm.1.gz" | grep -q -- '--keys SCRIPT'
]=] ${CMAKE_BINARY_DIR})
endif()

# The README's examples run as written, with the programs where the README says they are.
if(TUNEBLK_TESTS)
  add_test(NAME Readme.ExamplesRunAsWritten COMMAND ${CMAKE_SOURCE_DIR}/scripts/readme-examples ${CMAKE_BINARY_DIR})
  add_test(NAME Readme.DemoTableSaysWhatTheBlockHolds COMMAND ${CMAKE_SOURCE_DIR}/scripts/readme-demo-table ${CMAKE_BINARY_DIR})
  # Under the leak checker, fontconfig's process-long cache (the piano roll's text) is no leak.
  set_tests_properties(Readme.ExamplesRunAsWritten PROPERTIES
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/lsan.supp")
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# cpack -G DEB: a package that installs under /usr, its dependencies read from
# the binaries.
set(CPACK_PACKAGE_NAME quintaro)
set(CPACK_PACKAGE_VENDOR Quintaro)
set(CPACK_PACKAGE_CONTACT "Quintaro <info@quintaro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "roulette method on straight-up numbers, played and followed")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Quintaro plays the attacco sul pieno on a single-zero wheel: a number that\n"
  "comes out twice in a row is played straight up on every following spin until\n"
  "it is hit or 36 spins have passed, with a stake that grows with the deficit.\n"
  "Spins come from the random generator, the number pad or a recorded spin list.\n"
  "The window is in Italian. quintaro-backtest plays a folder of spin lists and\n"
  "writes a report.")
set(CPACK_PACKAGE_HOMEPAGE_URL https://quintaro.example/)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": that section wants the programs in /usr/games, away from where
# cmake --install puts them.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its display plugins and its Italian catalogue (the dialogs' "Apri",
# "Annulla") at run time, so the binaries do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# The windows are laid out for Times New Roman or its metric twin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_GENERATOR DEB)
include(CPack)

# `cpack -G DEB` in a build directory makes the Debian package of both
# programs and their manual pages.
include(cmake/version.cmake)
vexa_package_version(VEXA_PACKAGE_VERSION)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION "${VEXA_PACKAGE_VERSION}")
set(CPACK_PACKAGE_NAME vexa-kol)
set(CPACK_PACKAGE_VENDOR "vexa and kol maintainers")
set(CPACK_PACKAGE_CONTACT "vexa and kol maintainers <maintainers@users.noreply.c-seed-4ece0ac7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZIP archive helper for file managers, and a text console resizer")
# CPack puts the summary on the Description line and indents this text
# under it, an empty line becoming Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vexa lets a file manager browse and change ZIP archives as if they were
folders: it lists an archive's members as lines shaped like `ls -l`,
copies one member out (both by running Info-ZIP's unzip), and adds,
replaces and removes members and folders, writing ZIP itself and keeping
every other member byte for byte. A write never loses the archive.
Encrypted members (ZipCrypto, WinZip AES) open with a password that the
desktop's askpass program asks for: set VEXA_ASKPASS=/usr/bin/ssh-askpass
(or ksshaskpass, or any program that prints a password).

kol sets the text console's columns and lines, 80 by 25 unless told
otherwise, blanking the screen first.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# vexa runs unzip; the shared libraries (libc; zlib, libattr, nettle and
# libkeyutils for vexa's writer; libarchive for its decoder; nettle,
# libkeyutils, libbz2, liblzma, libzstd and ISA-L for both) come from
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A dialog that asks for an encrypted archive's password (VEXA_ASKPASS).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ssh-askpass | ksshaskpass")
include(CPack)

# /usr/share/doc/vexa-kol: the copyright file in Debian's machine-readable
# format, its licence text made from LICENSE, and CHANGELOG.md as the
# Debian changelog of a native package, gzipped.
set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/copyright.in" "${PROJECT_BINARY_DIR}/copyright" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/copyright" DESTINATION "${doc_dir}")
include(cmake/debian_changelog.cmake)
debian_changelog("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_BINARY_DIR}/changelog.debian" "${CPACK_PACKAGE_NAME}"
                 "${CPACK_PACKAGE_CONTACT}")
install_gzipped("${PROJECT_BINARY_DIR}/changelog.debian" changelog "${doc_dir}")

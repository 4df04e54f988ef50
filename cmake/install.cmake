# What `cmake --install` puts where, and the Debian package that CPack makes
# of the same files. tests/install/manifest.txt lists every installed file.
include(GNUInstallDirs)

install(TARGETS ${KESSA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: every man/NAME.SECTION, with @PROJECT_VERSION@ filled in,
# compressed the way Debian wants them (best compression, no name or time in
# the gzip header, so that builds repeat byte for byte).
find_program(KESSA_GZIP gzip REQUIRED)
file(GLOB KESSA_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/*.[1-9])
set(KESSA_MAN_PAGES)
foreach(source ${KESSA_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${page})
  set(filled ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  configure_file(${source} ${filled} @ONLY)
  add_custom_command(OUTPUT ${filled}.gz
    COMMAND ${KESSA_GZIP} -9n -c ${filled} > ${filled}.gz
    DEPENDS ${filled}
    COMMENT "Compressing manual page ${page}")
  list(APPEND KESSA_MAN_PAGES ${filled}.gz)
  install(FILES ${filled}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The changelog is in Debian's format, as a native package's must be.
set(KESSA_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KESSA_CHANGELOG}
  COMMAND ${KESSA_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${KESSA_CHANGELOG}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(kessa_docs ALL DEPENDS ${KESSA_MAN_PAGES} ${KESSA_CHANGELOG})

# The documents travel with the programs: the README and docs/ (the language,
# the tools, image files and the gallery with its pictures) go into the doc
# folder as they lie in the source tree, so that their links between each
# other and to the examples hold; links to what is not installed (the roff
# sources of the man pages, the bench folder) become plain text.
set(KESSA_DOC_PAGES README.md docs/language.md docs/tools.md docs/image-files.md docs/gallery.md
    docs/animation.md)
file(GLOB KESSA_DOC_PICTURES RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
     docs/*.png docs/gallery/*.png)
file(GLOB KESSA_DOC_EXAMPLES RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/examples CONFIGURE_DEPENDS
     examples/*.scn examples/*.inc examples/checker.bmp examples/*.tex examples/*.py)
set(KESSA_DOC_INSTALLED ${KESSA_DOC_PAGES} ${KESSA_DOC_PICTURES} copyright changelog.gz)
foreach(example ${KESSA_DOC_EXAMPLES})
  list(APPEND KESSA_DOC_INSTALLED examples/${example})
endforeach()
list(JOIN KESSA_DOC_INSTALLED "\n" KESSA_DOC_LIST)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/doc/installed.txt.in "${KESSA_DOC_LIST}\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/doc/installed.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/doc/installed.txt COPYONLY)
set(KESSA_DOC_OUTPUTS)
foreach(page ${KESSA_DOC_PAGES})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/doc/${page})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/${page} -DOUTPUT=${out}
            -DPLACE=${page} -DINSTALLED=${CMAKE_CURRENT_BINARY_DIR}/doc/installed.txt
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/doc_links.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/doc_links.cmake
            ${CMAKE_CURRENT_BINARY_DIR}/doc/installed.txt
    COMMENT "Laying out ${page} for installing"
    VERBATIM)
  list(APPEND KESSA_DOC_OUTPUTS ${out})
  get_filename_component(page_dir ${page} DIRECTORY)
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${page_dir})
endforeach()
foreach(picture ${KESSA_DOC_PICTURES})
  get_filename_component(picture_dir ${picture} DIRECTORY)
  install(FILES ${picture} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${picture_dir})
endforeach()
add_custom_target(kessa_doc_pages ALL DEPENDS ${KESSA_DOC_OUTPUTS})
install(FILES packaging/copyright ${KESSA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example scenes with the bitmap, texture map and script they use;
# never the pictures a run of them may have left in the source folder.
# Files only, so that no folder a tool left there (a Python cache) comes along.
file(GLOB KESSA_EXAMPLES CONFIGURE_DEPENDS
     examples/*.scn examples/*.inc examples/checker.bmp examples/*.tex examples/*.py)
install(FILES ${KESSA_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Python package, where Debian's python3 finds modules of every version
# (under /usr; with another prefix, add PREFIX/lib/python3/dist-packages to
# PYTHONPATH). Its sources only: Python compiles them when first imported.
file(GLOB KESSA_PYTHON CONFIGURE_DEPENDS python/kessa/*.py)
install(FILES ${KESSA_PYTHON} DESTINATION lib/python3/dist-packages/kessa)

# One completion file per program, named as the program.
file(GLOB KESSA_COMPLETIONS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/completions/*)
install(FILES ${KESSA_COMPLETIONS}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Editor files go where Debian's editors find them without setup: vim reads
# share/vim/vimfiles (on its runtimepath on Debian), so editors/vim/ is laid
# there as it stands (ftdetect/, syntax/, ...); nano includes every
# share/nano/*.nanorc; emacs files go to share/emacs/site-lisp/kessa.
if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/editors/vim)
  install(DIRECTORY editors/vim/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)
endif()
# The VS Code extension, when this build packages it (KESSA_VSIX).
if(KESSA_VSIX)
  install(FILES ${KESSA_VSIX_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kessa)
endif()
file(GLOB_RECURSE KESSA_NANORC CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editors/*.nanorc)
install(FILES ${KESSA_NANORC} DESTINATION ${CMAKE_INSTALL_DATADIR}/nano)
file(GLOB_RECURSE KESSA_ELISP CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editors/*.el)
install(FILES ${KESSA_ELISP} DESTINATION ${CMAKE_INSTALL_DATADIR}/emacs/site-lisp/kessa)

# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kessa)
set(CPACK_PACKAGE_VENDOR "kessa developers")
set(CPACK_PACKAGE_CONTACT "kessa developers <kessa@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python package renders into numpy arrays through Pillow; kessa itself
# needs neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy, python3-pil")
# The summary line is the project's description; this is the long one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kessa renders scenes written in its own small scene language. Solids
(half-spaces, slabs, spheres and general quadrics, from which ellipsoids,
cylinders and cones are made) are combined by union, intersection,
difference, symmetric difference and bounding extents, and moved, scaled
and turned as whole trees. Surfaces carry ambient, diffuse, highlight and
transmission coefficients and two colours, which may be constant or come
from bitmaps, 3D texture maps and coordinate changes of them.
Point lights cast shadows through transparent solids; rays are reflected
and refracted to a chosen depth, one per pixel or anti-aliased adaptively.
Each render statement writes one image file: PNG, JPEG, TIFF, BMP, Targa
or PPM, chosen by the file name's extension.")
include(CPack)

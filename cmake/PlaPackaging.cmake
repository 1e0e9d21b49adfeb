# Install rules and the Debian packages, one per CPack component:
#   common    -> pla-common     the core library both programs link
#   host      -> pla-host       host, framework, screen modules, help, menu entry
#   appserver -> pla-appserver  menu server, demo-database tool, systemd unit,
#                               settings in /etc/pla (a conffile)
# Built by scripts/package. Test programs and test modules are never installed.
# The folders come from cmake/PlaInstall.cmake.

set(PLA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The host's default modules and help folders, relative to its bin/ folder.
file(RELATIVE_PATH pla_modules_from_bin
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PLA_INSTALL_MODULESDIR})
file(RELATIVE_PATH pla_help_from_bin
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PLA_INSTALL_HELPDIR})
target_compile_definitions(pla_framework PRIVATE
  PLA_INSTALLED_MODULES_DIR="${pla_modules_from_bin}"
  PLA_INSTALLED_HELP_DIR="${pla_help_from_bin}")

# The private libraries find each other in their own folder.
set_target_properties(pla_core pla_framework PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS pla_core
  LIBRARY DESTINATION ${PLA_INSTALL_PKGLIBDIR} COMPONENT common)
install(TARGETS pla_framework pla_hostprint
  LIBRARY DESTINATION ${PLA_INSTALL_PKGLIBDIR} COMPONENT host)
install(TARGETS pla-host
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
install(TARGETS pla-appserver pla-demodb pla-admin
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT appserver)

# Help pages are copied beside the modules at build time
# (modules/<CODE>/CMakeLists.txt); installed, they go to share/pla/help.
install(DIRECTORY ${PLA_MODULE_OUTPUT_DIRECTORY}/help/
  DESTINATION ${PLA_INSTALL_HELPDIR} COMPONENT host)

install(FILES ${PLA_PACKAGING_DIR}/pla-host.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT host)
install(FILES ${PLA_PACKAGING_DIR}/pla-host.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT host)
install(FILES ${PROJECT_SOURCE_DIR}/etc/host.ini.example
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pla-host COMPONENT host)
install(FILES ${PROJECT_SOURCE_DIR}/etc/appserver.ini.example
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pla-appserver COMPONENT appserver)

# Every package's /usr/share/doc/<package>: the copyright file and the
# changelog (Debian Policy 12.5 and 12.7; these are native packages, so
# changelog.gz), gzipped reproducibly at build time.
set(pla_docs_dir ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${pla_docs_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pla_docs_dir}
  COMMAND gzip -9n -c ${PLA_PACKAGING_DIR}/changelog > ${pla_docs_dir}/changelog.gz
  DEPENDS ${PLA_PACKAGING_DIR}/changelog VERBATIM)

# Portuguese man pages, section 1, from each program's own --help text.
# program | component | summary
set(pla_man_pages
  "pla-host|host|janela do cardápio do mês e telas de planejamento de cardápios"
  "pla-appserver|appserver|servidor de aplicação de cardápios (JSON-RPC sobre HTTP)"
  "pla-demodb|appserver|cria o banco de demonstração de cardápios"
  "pla-admin|appserver|administração e carga de dados do banco de cardápios")
set(pla_man_outputs ${pla_docs_dir}/changelog.gz)
foreach(entry IN LISTS pla_man_pages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 component)
  list(GET fields 2 summary)
  set(page ${pla_docs_dir}/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pla_docs_dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
      sh ${PLA_PACKAGING_DIR}/manpage.sh $<TARGET_FILE:${program}> ${program}
      ${PROJECT_VERSION} "${summary}" ${page}
    DEPENDS ${program} ${PLA_PACKAGING_DIR}/manpage.sh VERBATIM)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  list(APPEND pla_man_outputs ${page})
endforeach()
add_custom_target(pla_package_docs ALL DEPENDS ${pla_man_outputs})
foreach(package common host appserver)
  install(FILES ${PLA_PACKAGING_DIR}/copyright ${pla_docs_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pla-${package} COMPONENT ${package})
endforeach()

install(FILES ${PLA_PACKAGING_DIR}/pla-appserver.service
  DESTINATION lib/systemd/system COMPONENT appserver)

# The server's settings belong in /etc: under the /usr prefix (the packages,
# or a DESTDIR copy) that is /etc itself, elsewhere <prefix>/etc. Decided
# when installing, so that `cmake --install --prefix DIR` never writes /etc.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(pla_sysconfdir \"/etc\")
  else()
    set(pla_sysconfdir \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${pla_sysconfdir}/pla\" TYPE FILE
    FILES \"${PLA_PACKAGING_DIR}/appserver.ini\")
" COMPONENT appserver)

# --- CPack: Debian packages --------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pla)
set(CPACK_PACKAGE_VENDOR "Equipe de Planejamento de Cardápios")
set(CPACK_PACKAGE_CONTACT
  "Equipe de Planejamento de Cardápios <planejamento@cardapios.example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its own summary line. CPack puts
# the project-wide summary in front of it unless that summary is CPack's
# built-in placeholder, so the placeholder is kept on purpose.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs with DESTDIR and the /usr prefix, as the /etc rule above expects.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common host appserver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps, package by package. Our own
# private libraries are looked up in the build's lib folder: they belong to
# pla-common, which the component dependencies below name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pla-host and pla-appserver depend on pla-common of the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME pla-common)
set(CPACK_DEBIAN_COMMON_DESCRIPTION "Planejamento de cardápios: biblioteca comum
Datas, textos, pacotes de dados e o cliente do servidor de cardápios,
usados pelo host e pelo servidor de aplicação.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME pla-host)
set(CPACK_COMPONENT_HOST_DEPENDS common)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION x11)
# Plug-ins Qt loads at run time, which dpkg-shlibdeps cannot see: the SQLite
# driver of the shared database (PostgreSQL's when configured) and Qt's own
# Portuguese texts ("Sim", "Não").
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "libqt6sql6-psql, qt6-translations-l10n")
set(CPACK_DEBIAN_HOST_DESCRIPTION "Planejamento de cardápios: aplicação host e telas
A janela do cardápio do mês e as telas PLA00121 (Importação por Tipo de
Prato) e PLA06100 (Log da Integração de Cardápios), com a ajuda.")

set(CPACK_DEBIAN_APPSERVER_PACKAGE_NAME pla-appserver)
set(CPACK_COMPONENT_APPSERVER_DEPENDS common)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_SECTION net)
# adduser for the system user; the SQL drivers are plug-ins (see above).
set(CPACK_DEBIAN_APPSERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_CONTROL_EXTRA
  ${PLA_PACKAGING_DIR}/appserver/conffiles
  ${PLA_PACKAGING_DIR}/appserver/postinst
  ${PLA_PACKAGING_DIR}/appserver/prerm
  ${PLA_PACKAGING_DIR}/appserver/postrm)
set(CPACK_DEBIAN_APPSERVER_DESCRIPTION "Planejamento de cardápios: servidor de aplicação
O servidor JSON-RPC de cardápios (pla-appserver) como serviço do systemd,
sobre SQLite ou PostgreSQL, e a ferramenta do banco de demonstração
(pla-demodb).")

include(CPack)

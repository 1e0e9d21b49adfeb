# Where an installed copy puts its files, relative to the install prefix.
# Included before the targets are defined: the programs' install RPATH
# follows from these folders.
#
#   bin/                          pla-host, pla-appserver, pla-demodb, pla-admin
#   lib/<triplet>/pla/            libpla_core.so, libpla_framework.so (private),
#                                 libpla_hostprint.so (the host's print preview)
#   lib/<triplet>/pla/modules/    screen modules lib<CODE>.so
#   share/pla/help/               help pages
#   share/doc/<package>/          example settings
include(GNUInstallDirs)

# The private library folder carries the multiarch triplet whatever the
# prefix, so that a copy under /usr/local looks like the packaged one.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PLA_INSTALL_PKGLIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/pla")
else()
  set(PLA_INSTALL_PKGLIBDIR "${CMAKE_INSTALL_LIBDIR}/pla")
endif()
set(PLA_INSTALL_MODULESDIR "${PLA_INSTALL_PKGLIBDIR}/modules")
set(PLA_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/pla")
set(PLA_INSTALL_HELPDIR "${PLA_INSTALL_DATADIR}/help")

# Programs find the private libraries beside them through RPATH; libraries
# find each other in their own folder, modules one folder up (set where the
# libraries and modules are defined).
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${PLA_INSTALL_PKGLIBDIR}")

# The programs are installed under names with a common prefix, since names
# such as "server" and "client" would clash in a shared bin/; build/bin keeps
# the short names.
#
# install_program(<target> <installed name>) installs a target's binary under
# that name and records it, so that install_programs_left() does not install
# it twice.
function(install_program target installed_name)
  install(PROGRAMS $<TARGET_FILE:${target}>
          DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME ${installed_name})
  set_property(GLOBAL APPEND PROPERTY INSTALLED_PROGRAMS ${target})
endfunction()

# The installed name of each program a host runs.
set(INSTALLED_NAME_server tesoro-server)
set(INSTALLED_NAME_client tesoro-client)
set(INSTALLED_NAME_bot tesoro-bot)
set(INSTALLED_NAME_tesoro tesoro)
set(INSTALLED_NAME_classifica tesoro-classifica)
set(INSTALLED_NAME_tesoro-web tesoro-web)

# Installs, under its name above, every such program that exists but whose
# folder has not installed it itself.
function(install_programs_left)
  get_property(done GLOBAL PROPERTY INSTALLED_PROGRAMS)
  foreach(target server client bot tesoro classifica)
    if(TARGET ${target} AND NOT "${target}" IN_LIST done)
      install_program(${target} ${INSTALLED_NAME_${target}})
    endif()
  endforeach()
endfunction()

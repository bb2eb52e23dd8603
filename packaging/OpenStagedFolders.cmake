# SPDX-License-Identifier: Apache-2.0
# Run by cpack between installing into its staging folder and packing it. The folders an
# install makes follow the builder's umask (mkdir applies it to any mode CMake asks for); a
# package built under umask 077 would hide /usr/share/doc/vorlin from everyone but root.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

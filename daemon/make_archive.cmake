# Packs the daemon archive: the stand-in as "radurir" with its version file at
# the top, the sample plug-ins under src/lua/ and the updater catalog.
# Run with -DDAEMON= -DVERSION= -DSAMPLE_DIR= -DSTAGE_DIR= -DOUTPUT=.
foreach(var DAEMON VERSION SAMPLE_DIR STAGE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_archive.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR})
file(COPY ${DAEMON} DESTINATION ${STAGE_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
get_filename_component(daemon_name ${DAEMON} NAME)
if(NOT daemon_name STREQUAL "radurir")
  file(RENAME ${STAGE_DIR}/${daemon_name} ${STAGE_DIR}/radurir)
endif()
# Always shipped, so unpacking over an older installation replaces its version file too.
file(WRITE ${STAGE_DIR}/radurir.version "${VERSION}\n")
file(COPY ${SAMPLE_DIR}/src ${SAMPLE_DIR}/updater_catalog DESTINATION ${STAGE_DIR})

get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(
  COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
          "--use-compress-program=gzip -n -9"
          -cf ${OUTPUT}.part -C ${STAGE_DIR} radurir radurir.version src updater_catalog
  RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "make_archive.cmake: tar failed (${rc}): ${err}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})

# The maker's bundle through PELLMARK_PAYLOAD: a small .zxp made here goes into a build of the
# installer, which must carry and install exactly that bundle; bad bundles stop the
# configuration with a message that says what is wrong.
#   cmake -DSOURCE_DIR=REPOSITORY -DWORK_DIR=FOLDER -DQT_MAJOR=5|6 -DGENERATOR=NAME -P payload.cmake
# With -DCHECK=PAYLOAD it only checks that bundle as the build does (used by the script itself).
cmake_minimum_required(VERSION 3.25)
set(bundle_id com.corvanelabs.pellmark)

if(DEFINED CHECK)
    include(${SOURCE_DIR}/cmake/PellmarkPayload.cmake)
    pellmark_payload_folder("${CHECK}" "${WORK_DIR}" ${bundle_id} folder)
    message(STATUS "Bundle folder: ${folder}")
    return()
endif()

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# make_bundle(NAME [ID id] [WITHOUT part...] [LINK]): the folder WORK_DIR/NAME and its zip
# WORK_DIR/NAME.zxp.
function(make_bundle name)
    cmake_parse_arguments(ARG "LINK" "ID" "WITHOUT" ${ARGN})
    if(NOT DEFINED ARG_ID)
        set(ARG_ID ${bundle_id})
    endif()
    set(dir ${WORK_DIR}/${name})
    file(WRITE ${dir}/mimetype "application/vnd.adobe.air-ucf-package+zip")
    file(WRITE ${dir}/META-INF/signatures.xml "<?xml version=\"1.0\"?>\n<signatures/>\n")
    file(WRITE ${dir}/CSXS/manifest.xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Not ExtensionBundleId=\"com.example.comment\" -->\n"
        "<ExtensionManifest Version=\"6.0\"\n    ExtensionBundleId=\"${ARG_ID}\" "
        "ExtensionBundleVersion=\"2.0.0\">\n  <ExtensionList>\n"
        "    <Extension Id=\"${ARG_ID}.panel\" Version=\"2.0.0\"/>\n  </ExtensionList>\n"
        "</ExtensionManifest>\n")
    file(WRITE ${dir}/client/index.html "<!DOCTYPE html><title>Maker's panel</title>\n")
    file(WRITE "${dir}/client/lib/deep/R&D notes.txt" "kept <as> it is\n")
    file(COPY ${SOURCE_DIR}/resources/multiplatform/assets/img/tick.png DESTINATION ${dir}/img)
    foreach(part IN LISTS ARG_WITHOUT)
        file(REMOVE ${dir}/${part})
    endforeach()
    set(entries mimetype META-INF CSXS client img)
    if(ARG_LINK)
        file(CREATE_LINK /etc ${dir}/etc SYMBOLIC)
        list(APPEND entries etc)
    endif()
    list(REMOVE_ITEM entries ${ARG_WITHOUT})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK_DIR}/${name}.zxp --format=zip
            -- ${entries}
        WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed)
    if(failed)
        fail("Unable to zip ${dir}")
    endif()
endfunction()

# refused(PAYLOAD MESSAGE...): the build's check stops on PAYLOAD and says each MESSAGE.
function(refused payload)
    execute_process(COMMAND ${CMAKE_COMMAND} -DCHECK=${payload} -DSOURCE_DIR=${SOURCE_DIR}
            -DWORK_DIR=${WORK_DIR}/check -P ${CMAKE_CURRENT_LIST_FILE}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
    if(NOT failed)
        fail("${payload} was taken as a bundle")
    endif()
    string(REGEX REPLACE "[ \n]+" " " said "${err}")
    foreach(message IN LISTS ARGN)
        string(FIND "${said}" "${message}" at)
        if(at EQUAL -1)
            fail("Refusing ${payload} did not say \"${message}\":\n${err}")
        endif()
    endforeach()
    message(STATUS "Refused ${payload}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
make_bundle(good)
make_bundle(other-id ID com.example.other)
make_bundle(no-signature WITHOUT META-INF/signatures.xml)
make_bundle(no-mimetype WITHOUT mimetype)
make_bundle(no-manifest WITHOUT CSXS/manifest.xml)
make_bundle(link LINK)
file(WRITE ${WORK_DIR}/not-a-zip.zxp "just text\n")

refused(${WORK_DIR}/no-signature.zxp "no META-INF/signatures.xml")
refused(${WORK_DIR}/no-mimetype.zxp "no mimetype")
refused(${WORK_DIR}/no-manifest.zxp "no CSXS/manifest.xml")
refused(${WORK_DIR}/no-manifest "no CSXS/manifest.xml")
refused(${WORK_DIR}/link.zxp "is not a plain file or folder")
refused(${WORK_DIR}/link "etc is a symbolic link")
refused(${WORK_DIR}/not-a-zip.zxp "not a zip archive")
refused(${WORK_DIR}/missing.zxp "no such file or folder")

# The installer built for the good bundle: only what the checks need.
set(build ${WORK_DIR}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
        -DPELLMARK_QT_MAJOR=${QT_MAJOR} -DPELLMARK_PAYLOAD=${WORK_DIR}/good.zxp
        -DCMAKE_BUILD_TYPE=
    RESULT_VARIABLE failed)
if(failed)
    fail("Configuring with the good bundle failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -j2
        --target pellmark-payload-check tst_resources
    RESULT_VARIABLE failed)
if(failed)
    fail("Building with the good bundle failed")
endif()
# Compared with the folder the zip was made from: unpacked, carried and installed unchanged.
execute_process(COMMAND ${build}/tests/pellmark-payload-check ${WORK_DIR}/good
    RESULT_VARIABLE failed)
if(failed)
    fail("The installer does not install exactly the good bundle")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        HOME=${WORK_DIR} ${build}/tests/tst_resources
    RESULT_VARIABLE failed)
if(failed)
    fail("tst_resources fails with the good bundle")
endif()

# The same build tree, configured for a bundle of another application folder, stops.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build}
        -DPELLMARK_PAYLOAD=${WORK_DIR}/other-id.zxp
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE failed)
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(NOT failed OR NOT said MATCHES "bundle id \"com.example.other\", but the installer installs into the application folder \"com.corvanelabs.pellmark\"")
    fail("Configuring with another bundle id did not stop as it should:\n${err}")
endif()
message(STATUS "The installer carries and installs exactly the maker's bundle")

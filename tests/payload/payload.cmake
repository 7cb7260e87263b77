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

# make_bundle(NAME [ID id] [WITHOUT part...] [LINK] [FILES name...] [NO_ZIP]): the folder
# WORK_DIR/NAME and its zip WORK_DIR/NAME.zxp; FILES are more files below the folder.
function(make_bundle name)
    cmake_parse_arguments(ARG "LINK;NO_ZIP" "ID" "WITHOUT;FILES" ${ARGN})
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
    foreach(file IN LISTS ARG_FILES)
        file(WRITE "${dir}/${file}" "${file}\n")
    endforeach()
    foreach(part IN LISTS ARG_WITHOUT)
        file(REMOVE ${dir}/${part})
    endforeach()
    set(entries mimetype META-INF CSXS client img)
    if(ARG_LINK)
        file(CREATE_LINK /etc ${dir}/etc SYMBOLIC)
        list(APPEND entries etc)
    endif()
    list(REMOVE_ITEM entries ${ARG_WITHOUT})
    if(ARG_NO_ZIP)
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK_DIR}/${name}.zxp --format=zip
            -- ${entries}
        WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed)
    if(failed)
        fail("Unable to zip ${dir}")
    endif()
endfunction()

# make_zip(NAME ENTRY...): WORK_DIR/NAME.zxp with the good bundle's files, then each ENTRY
# (a folder when it ends in "/"), in that order: names and repetitions a folder cannot hold.
function(make_zip name)
    if(NOT python)
        return()
    endif()
    execute_process(COMMAND ${python} -W ignore -c [[
import os, sys, zipfile
out, folder, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
with zipfile.ZipFile(out, "w") as bundle:
    for root, dirs, files in sorted(os.walk(folder)):
        for file in sorted(files):
            path = os.path.join(root, file)
            bundle.write(path, os.path.relpath(path, folder))
    for entry in extra:
        bundle.writestr(entry, "" if entry.endswith("/") else entry)
]] ${WORK_DIR}/${name}.zxp ${WORK_DIR}/good ${ARGN} RESULT_VARIABLE failed)
    if(failed)
        fail("Unable to write ${name}.zxp")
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

# Zips with names a folder cannot hold are written by Python; without it those rows are skipped.
find_program(python NAMES python3)

file(REMOVE_RECURSE ${WORK_DIR})
# Names close to the refused ones, which Windows holds.
make_bundle(good FILES client/console.js client/com10.js client/auxiliary/lpt.txt
    "client/Été.css" "client/a[1] b.js" "client/.hidden")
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

# Names Windows cannot hold or keep apart ("FILE@@...@@MESSAGE"): one folder each, zips where
# only a zip can have them.
string(ASCII 1 control)
string(ASCII 9 tab)
set(windows_rules
    "client/Index.html@@differ in letter case alone"
    "client/Été.css@@client/ÉTÉ.css@@differ in letter case alone"
    "CLIENT/x.js@@differ in letter case alone"
    "client/con.js@@reserved for a device"
    "client/AUX@@reserved for a device"
    "client/Lpt1.tar.gz@@reserved for a device"
    "client/nul .js@@reserved for a device"
    "client/com¹.js@@reserved for a device"
    "client/prn/x.js@@reserved for a device"
    "client/a:b.js@@does not allow in file names"
    "client/a<b.js@@does not allow in file names"
    "client/a>b.js@@does not allow in file names"
    "client/a\"b.js@@does not allow in file names"
    "client/a|b.js@@does not allow in file names"
    "client/a?b.js@@does not allow in file names"
    "client/a*b.js@@does not allow in file names"
    "client/a\\b.js@@or a backslash, which Windows does not allow"
    "client/a${control}b.js@@does not allow in file names"
    "client/a${tab}b.js@@does not allow in file names"
    "client/dot.@@ends in a dot or a space"
    "client/space @@ends in a dot or a space"
    "client/folder./x.js@@ends in a dot or a space")
set(row 0)
foreach(rule IN LISTS windows_rules)
    string(REPLACE "@@" ";" rule "${rule}")
    list(POP_BACK rule said)
    math(EXPR row "${row} + 1")
    if(row EQUAL 1 OR row EQUAL 4) # zipped too, below
        make_bundle(name-${row} FILES ${rule})
    else()
        make_bundle(name-${row} FILES ${rule} NO_ZIP)
    endif()
    refused(${WORK_DIR}/name-${row} "${said}")
endforeach()
make_bundle(semicolon NO_ZIP)
file(WRITE "${WORK_DIR}/semicolon/client/a;b.js" "x\n")
refused(${WORK_DIR}/semicolon "holds a semicolon or an unmatched square bracket")
make_bundle(bracket FILES "client/a]b.js" NO_ZIP)
refused(${WORK_DIR}/bracket "holds a semicolon or an unmatched square bracket")
refused(${WORK_DIR}/name-1.zxp "differ in letter case alone")
refused(${WORK_DIR}/name-4.zxp "reserved for a device")
if(python)
    make_zip(twice client/index.html)
    make_zip(twice-spelt ./client//index.html)
    make_zip(folder-twice client/lib/ client/lib/)
    make_zip(file-and-folder img/tick.png/x.png)
    make_zip(folder-and-file client/new/ client/new)
    make_zip(line-break "client/line\nbreak.js")
    refused(${WORK_DIR}/twice.zxp "holds client/index.html twice")
    refused(${WORK_DIR}/twice-spelt.zxp "holds client/index.html twice")
    refused(${WORK_DIR}/folder-twice.zxp "holds client/lib twice")
    refused(${WORK_DIR}/file-and-folder.zxp "holds img/tick.png both as a file and as a folder")
    refused(${WORK_DIR}/folder-and-file.zxp "holds client/new both as a file and as a folder")
    refused(${WORK_DIR}/line-break.zxp "does not allow in file names")
else()
    message(STATUS "Skipped the zips with repeated names: no python3")
endif()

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

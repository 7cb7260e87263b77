# The extension bundle that the installer carries: the demonstration panel of this repository,
# or the maker's own signed bundle named by PELLMARK_PAYLOAD.

# pellmark_payload_folder(PAYLOAD WORK_DIR BUNDLE_ID OUT_VAR)
# Sets OUT_VAR to the folder of the bundle PAYLOAD: PAYLOAD itself when it is a folder, else the
# .zxp file (a zip archive) unpacked into WORK_DIR/bundle. Stops with a message that names
# what is wrong when the bundle lacks a part of a signed bundle, is made for another
# application folder than BUNDLE_ID, or holds links.
function(pellmark_payload_folder payload work_dir bundle_id out_var)
    set(what "PELLMARK_PAYLOAD (${payload})")
    if(NOT IS_ABSOLUTE "${payload}" OR NOT EXISTS "${payload}")
        message(FATAL_ERROR "${what}: no such file or folder; give the full path of a .zxp "
            "file or of an unpacked bundle folder")
    endif()
    if(IS_DIRECTORY "${payload}")
        set(folder "${payload}")
    else()
        # A .zxp is a zip archive, which CMake reads itself. Nothing in it may land outside the
        # folder it is unpacked into: no link, no absolute path, no "..".
        foreach(listing tf tvf)
            execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${listing} "${payload}"
                OUTPUT_VARIABLE ${listing} ERROR_VARIABLE error RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "${what}: not a zip archive that can be read: ${error}")
            endif()
            string(REPLACE ";" "\\;" ${listing} "${${listing}}")
            string(REPLACE "\n" ";" ${listing} "${${listing}}")
        endforeach()
        foreach(name IN LISTS tf)
            if(name MATCHES "^[/\\\\]|^[A-Za-z]:|(^|[/\\\\])\\.\\.([/\\\\]|$)")
                message(FATAL_ERROR "${what}: the entry ${name} points outside the bundle")
            endif()
        endforeach()
        foreach(line IN LISTS tvf)
            if(NOT line STREQUAL "" AND NOT line MATCHES "^[-d]")
                message(FATAL_ERROR "${what}: the entry \"${line}\" is not a plain file or "
                    "folder")
            endif()
        endforeach()
        set(folder "${work_dir}/bundle")
        file(REMOVE_RECURSE "${folder}")
        file(MAKE_DIRECTORY "${folder}")
        file(ARCHIVE_EXTRACT INPUT "${payload}" DESTINATION "${folder}")
    endif()

    # The installer copies the folder as it is: plain files and folders only.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
    foreach(entry IN LISTS entries)
        if(IS_SYMLINK "${entry}")
            file(RELATIVE_PATH name "${folder}" "${entry}")
            message(FATAL_ERROR "${what}: ${name} is a symbolic link; a bundle holds plain "
                "files and folders only")
        endif()
    endforeach()

    foreach(part mimetype META-INF/signatures.xml CSXS/manifest.xml)
        if(NOT EXISTS "${folder}/${part}" OR IS_DIRECTORY "${folder}/${part}")
            message(FATAL_ERROR "${what}: the bundle has no ${part}; build the installer from "
                "the signed bundle (.zxp) as the signing tool wrote it")
        endif()
    endforeach()

    file(READ "${folder}/CSXS/manifest.xml" manifest)
    # Comments may mention any id; only the manifest's attribute counts.
    string(FIND "${manifest}" "<!--" start)
    while(start GREATER -1)
        string(SUBSTRING "${manifest}" ${start} -1 rest)
        string(FIND "${rest}" "-->" length)
        if(length EQUAL -1)
            string(SUBSTRING "${manifest}" 0 ${start} manifest)
        else()
            math(EXPR after "${start} + ${length} + 3")
            string(SUBSTRING "${manifest}" 0 ${start} before)
            string(SUBSTRING "${manifest}" ${after} -1 rest)
            set(manifest "${before}${rest}")
        endif()
        string(FIND "${manifest}" "<!--" start)
    endwhile()
    if(NOT manifest MATCHES "ExtensionBundleId[ \t\r\n]*=[ \t\r\n]*[\"']([^\"']*)[\"']")
        message(FATAL_ERROR "${what}: CSXS/manifest.xml names no ExtensionBundleId; expected "
            "\"${bundle_id}\"")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL bundle_id)
        message(FATAL_ERROR "${what}: CSXS/manifest.xml has the bundle id \"${CMAKE_MATCH_1}\", "
            "but the installer installs into the application folder \"${bundle_id}\", and "
            "Photoshop loads a bundle only from the folder of its own id")
    endif()
    set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()

# pellmark_payload_qrc(FOLDER QRC_FILE)
# Writes a resource collection that serves every file below FOLDER at
# :/multiplatform/extension/common/, rewriting QRC_FILE only when its content changes.
function(pellmark_payload_qrc folder qrc_file)
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${folder}/*")
    list(SORT files)
    set(content "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
    foreach(file IN LISTS files)
        file(RELATIVE_PATH alias "${folder}" "${file}")
        set(path "${file}")
        # File names are text in XML.
        foreach(text alias path)
            string(REPLACE "&" "&amp;" ${text} "${${text}}")
            string(REPLACE "<" "&lt;" ${text} "${${text}}")
            string(REPLACE ">" "&gt;" ${text} "${${text}}")
            string(REPLACE "\"" "&quot;" ${text} "${${text}}")
        endforeach()
        string(APPEND content
            "    <file alias=\"multiplatform/extension/common/${alias}\">${path}</file>\n")
    endforeach()
    string(APPEND content "</qresource>\n</RCC>\n")
    # Rewritten only when it changes, so that a new configuration compiles nothing again.
    file(WRITE "${qrc_file}.new" "${content}")
    file(COPY_FILE "${qrc_file}.new" "${qrc_file}" ONLY_IF_DIFFERENT)
endfunction()

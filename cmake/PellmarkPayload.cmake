# The extension bundle that the installer carries: the demonstration panel of this repository,
# or the maker's own signed bundle named by PELLMARK_PAYLOAD.

# The bundle is installed on Windows, one file per name: every name must be one that Windows can
# hold and that stays apart from the others there.

# _pellmark_case_pairs(OUT_VAR): pairs of UTF-8 letters "UPPER|lower" beyond ASCII that Windows
# takes for one letter in file names: Latin-1, Latin Extended-A, Greek and Cyrillic.
function(_pellmark_case_pairs out_var)
    set(points)
    foreach(point RANGE 192 222) # Latin-1 capitals, not the multiplication sign
        if(NOT point EQUAL 215)
            math(EXPR lower "${point} + 32")
            list(APPEND points ${point}:${lower})
        endif()
    endforeach()
    # Latin Extended-A: capital and small letter side by side (dotted and dotless i aside).
    foreach(range 256:303 306:311 330:375)
        string(REPLACE ":" ";" range ${range})
        list(GET range 0 from)
        list(GET range 1 to)
        foreach(point RANGE ${from} ${to} 2)
            math(EXPR lower "${point} + 1")
            list(APPEND points ${point}:${lower})
        endforeach()
    endforeach()
    foreach(point RANGE 313 327 2)
        math(EXPR lower "${point} + 1")
        list(APPEND points ${point}:${lower})
    endforeach()
    foreach(point RANGE 377 381 2)
        math(EXPR lower "${point} + 1")
        list(APPEND points ${point}:${lower})
    endforeach()
    list(APPEND points 376:255)
    foreach(point RANGE 913 937) # Greek capitals, the gap at 930 aside
        if(NOT point EQUAL 930)
            math(EXPR lower "${point} + 32")
            list(APPEND points ${point}:${lower})
        endif()
    endforeach()
    foreach(point RANGE 1024 1039) # Cyrillic capitals with marks, then the plain ones
        math(EXPR lower "${point} + 80")
        list(APPEND points ${point}:${lower})
    endforeach()
    foreach(point RANGE 1040 1071)
        math(EXPR lower "${point} + 32")
        list(APPEND points ${point}:${lower})
    endforeach()
    set(pairs)
    foreach(pair IN LISTS points)
        string(REPLACE ":" ";" pair ${pair})
        set(letters)
        foreach(point IN LISTS pair)
            math(EXPR first "192 + (${point} >> 6)")
            math(EXPR second "128 + (${point} & 63)")
            string(ASCII ${first} ${second} letter)
            list(APPEND letters "${letter}")
        endforeach()
        list(JOIN letters "|" letters)
        list(APPEND pairs "${letters}")
    endforeach()
    set(${out_var} "${pairs}" PARENT_SCOPE)
endfunction()

# _pellmark_payload_listing(WHAT NAMES): the entries of a .zip listing, before it is unpacked:
# each name once, and no name both a file and a folder (unpacking would keep only one of them).
# "./" and doubled slashes do not make a name another.
function(_pellmark_payload_listing what names)
    set(files)
    set(level)
    foreach(name IN LISTS names)
        set(entry "${name}")
        string(REGEX REPLACE "/+" "/" entry "${entry}")
        string(REGEX REPLACE "(^|/)(\\./)+" "\\1" entry "${entry}")
        string(REGEX REPLACE "/\\.?$" "" entry "${entry}")
        if(entry STREQUAL "" OR entry STREQUAL ".")
            continue()
        endif()
        if(name MATCHES "/$")
            set(kind folder)
        else()
            set(kind file)
        endif()
        if(DEFINED "_pellmark_entry_${entry}")
            if(NOT _pellmark_entry_${entry} STREQUAL kind)
                message(FATAL_ERROR "${what}: the bundle holds ${entry} both as a file and as "
                    "a folder; a name is one or the other")
            endif()
            message(FATAL_ERROR "${what}: the bundle holds ${entry} twice; unpacking would keep "
                "only one of them")
        endif()
        set("_pellmark_entry_${entry}" ${kind})
        if(kind STREQUAL folder)
            set("_pellmark_folder_${entry}" 1)
        else()
            list(APPEND files "${entry}")
        endif()
        list(APPEND level "${entry}")
    endforeach()
    # Every folder above an entry, one level at a time.
    while(level)
        set(parents)
        foreach(entry IN LISTS level)
            string(FIND "${entry}" "/" slash REVERSE)
            if(slash GREATER 0)
                string(SUBSTRING "${entry}" 0 ${slash} parent)
                if(NOT DEFINED "_pellmark_folder_${parent}")
                    set("_pellmark_folder_${parent}" 1)
                    list(APPEND parents "${parent}")
                endif()
            endif()
        endforeach()
        set(level "${parents}")
    endwhile()
    foreach(file IN LISTS files)
        if(DEFINED "_pellmark_folder_${file}")
            message(FATAL_ERROR "${what}: the bundle holds ${file} both as a file and as a "
                "folder; a name is one or the other")
        endif()
    endforeach()
endfunction()

# _pellmark_payload_names(WHAT FOLDER): every file and folder below FOLDER is plain (no link) and
# has a name that Windows can hold, and no two names in one folder differ in letter case alone.
function(_pellmark_payload_names what folder)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
    list(SORT entries)
    string(ASCII 1 2 3 4 5 6 7 8 9 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30
        31 control)
    set(pairs)
    foreach(entry IN LISTS entries)
        if(IS_SYMLINK "${folder}/${entry}")
            message(FATAL_ERROR "${what}: ${entry} is a symbolic link; a bundle holds plain "
                "files and folders only")
        endif()
        # A list splits a name at a semicolon and runs names together after an unmatched
        # square bracket; the listing turns a backslash into a slash. What it gives then does
        # not exist.
        if(NOT EXISTS "${folder}/${entry}")
            message(FATAL_ERROR "${what}: a name at ${entry} holds a semicolon or an unmatched "
                "square bracket, which the build cannot carry, or a backslash, which Windows "
                "does not allow in file names; rename it")
        endif()
        string(FIND "${entry}" "/" slash REVERSE)
        math(EXPR start "${slash} + 1")
        string(SUBSTRING "${entry}" ${start} -1 name)
        string(TOLOWER "${name}" lower)
        if(name MATCHES "[${control}\n<>:\"|?*]")
            message(FATAL_ERROR "${what}: the name of ${entry} holds a character that Windows "
                "does not allow in file names (< > : \" / \\ | ? * or a control character)")
        endif()
        if(name MATCHES "[. ]$")
            message(FATAL_ERROR "${what}: the name of ${entry} ends in a dot or a space, which "
                "Windows drops from file names")
        endif()
        # With any extension, and spaces before it: CON.txt and "nul .js" are the devices.
        if(lower MATCHES "^(con|prn|aux|nul|com[1-9]|lpt[1-9]|com¹|com²|com³|lpt¹|lpt²|lpt³) *(\\.|$)")
            message(FATAL_ERROR "${what}: the name of ${entry} is reserved for a device on "
                "Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension)")
        endif()
        string(TOLOWER "${entry}" folded)
        if(NOT folded MATCHES "^[ -~]*$")
            if(NOT pairs)
                _pellmark_case_pairs(pairs)
            endif()
            foreach(pair IN LISTS pairs)
                string(REPLACE "|" ";" pair "${pair}")
                list(GET pair 0 upper)
                list(GET pair 1 small)
                string(REPLACE "${upper}" "${small}" folded "${folded}")
            endforeach()
        endif()
        if(DEFINED "_pellmark_case_${folded}")
            message(FATAL_ERROR "${what}: ${_pellmark_case_${folded}} and ${entry} differ in "
                "letter case alone; Windows takes them for one name")
        endif()
        set("_pellmark_case_${folded}" "${entry}")
    endforeach()
endfunction()

# pellmark_payload_folder(PAYLOAD WORK_DIR BUNDLE_ID OUT_VAR)
# Sets OUT_VAR to the folder of the bundle PAYLOAD: PAYLOAD itself when it is a folder, else the
# .zxp file (a zip archive) unpacked into WORK_DIR/bundle. Stops with a message that names
# what is wrong when the bundle lacks a part of a signed bundle, is made for another
# application folder than BUNDLE_ID, holds links, or holds names that Windows cannot hold or
# keep apart.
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
        # Both listings give a line per entry, and more where a name holds a line break: such a
        # line carries on the name before it.
        set(names)
        set(index 0)
        foreach(line IN LISTS tvf)
            list(GET tf ${index} name)
            math(EXPR index "${index} + 1")
            if(line STREQUAL "")
                continue()
            elseif(line MATCHES "^[-d][-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT] ")
                list(APPEND names "${name}")
            elseif(line MATCHES "^[a-z?][-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT] ")
                message(FATAL_ERROR "${what}: the entry \"${line}\" is not a plain file or "
                    "folder")
            elseif(names)
                list(POP_BACK names previous)
                list(APPEND names "${previous}\n${name}")
            endif()
        endforeach()
        _pellmark_payload_listing("${what}" "${names}")
        set(folder "${work_dir}/bundle")
        file(REMOVE_RECURSE "${folder}")
        file(MAKE_DIRECTORY "${folder}")
        file(ARCHIVE_EXTRACT INPUT "${payload}" DESTINATION "${folder}")
    endif()

    # The installer copies the folder as it is: plain files and folders, names Windows keeps.
    _pellmark_payload_names("${what}" "${folder}")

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

# pellmark_payload_qrc(FOLDER QRC_FILE FILES_VAR)
# Writes a resource collection that serves every file below FOLDER at
# :/multiplatform/extension/common/, rewriting QRC_FILE only when its content changes, and sets
# FILES_VAR to the files it names. Whole-list operations: a bundle of 10,000 files takes a
# fraction of a second, where a loop over the files took half a minute.
function(pellmark_payload_qrc folder qrc_file files_var)
    file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE "${folder}" CONFIGURE_DEPENDS
        "${folder}/*")
    list(SORT names)
    set(files "${names}")
    list(TRANSFORM files PREPEND "${folder}/")
    # File names are text in XML. Escaped as one text, not as a list: "&amp;" holds a ";".
    list(JOIN names "\n" lines)
    set(base "${folder}")
    foreach(text lines base)
        string(REPLACE "&" "&amp;" ${text} "${${text}}")
        string(REPLACE "<" "&lt;" ${text} "${${text}}")
        string(REPLACE ">" "&gt;" ${text} "${${text}}")
        string(REPLACE "\"" "&quot;" ${text} "${${text}}")
    endforeach()
    string(REPLACE "\\" "\\\\" base "${base}") # a replacement text below
    string(REGEX REPLACE "([^\n]+)"
        "    <file alias=\"multiplatform/extension/common/\\1\">${base}/\\1</file>" lines
        "${lines}")
    # Files that are compressed already (pictures, fonts, archives, media) are stored as they
    # are: zlib gains little on them, and the install writes a stored file straight from the
    # resource, with nothing to unpack. The rest is compressed where it pays.
    set(extensions)
    foreach(extension png jpg jpeg gif webp woff woff2 ttf otf zip zxp jar gz tgz bz2 xz 7z
            mp3 mp4 m4a ogg webm)
        string(LENGTH "${extension}" length)
        math(EXPR last "${length} - 1")
        set(pattern "")
        foreach(at RANGE ${last})
            string(SUBSTRING "${extension}" ${at} 1 letter)
            string(TOUPPER "${letter}" capital)
            string(APPEND pattern "[${letter}${capital}]")
        endforeach()
        list(APPEND extensions "${pattern}")
    endforeach()
    list(JOIN extensions "|" extensions)
    string(REGEX REPLACE "<file alias=\"([^\"\n]*\\.(${extensions}))\">"
        "<file alias=\"\\1\" compression-algorithm=\"none\">" lines "${lines}")
    set(content "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n${lines}\n")
    string(APPEND content "</qresource>\n</RCC>\n")
    # Rewritten only when it changes, so that a new configuration compiles nothing again.
    file(WRITE "${qrc_file}.new" "${content}")
    file(COPY_FILE "${qrc_file}.new" "${qrc_file}" ONLY_IF_DIFFERENT)
    set(${files_var} "${files}" PARENT_SCOPE)
endfunction()

# pellmark_payload_resource(TARGET QRC_FILE NAME FILES...)
# Compiles the collection QRC_FILE (naming FILES) as a big resource, as Qt's
# qt_add_big_resources does: rcc writes a C++ source that only reserves room for the data (pass
# 1), the compiler makes an object of it, and rcc writes the data into that object (pass 2). As
# a C++ array, a 100 MB bundle took minutes and 9 GB of memory to compile. The object joins the
# objects of every program that links TARGET, so its static registration runs in each of them.
function(pellmark_payload_resource target qrc_file name)
    # Resource format 1 records no modification times: every build of one commit gives the
    # same bytes.
    set(rcc ${QT}::rcc --format-version 1 --name ${name})
    set(reserved ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}_reserved.cpp)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.o)
    add_custom_command(OUTPUT ${reserved}
        COMMAND ${rcc} --pass 1 --output ${reserved} ${qrc_file}
        DEPENDS ${qrc_file} ${ARGN}
        COMMENT "Resource ${name}: the room for its data"
        VERBATIM)
    add_library(${target}_reserved OBJECT ${reserved})
    set_target_properties(${target}_reserved PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    add_custom_command(OUTPUT ${object}
        COMMAND ${rcc} --pass 2 --temp $<TARGET_OBJECTS:${target}_reserved> --output ${object}
            ${qrc_file}
        DEPENDS ${target}_reserved $<TARGET_OBJECTS:${target}_reserved> ${qrc_file} ${ARGN}
        COMMENT "Resource ${name}: its data"
        VERBATIM)
    add_custom_target(${target}_data DEPENDS ${object})
    add_dependencies(${target} ${target}_data)
    target_sources(${target} INTERFACE ${object})
endfunction()

# Writes the stand-in's default release manifest (the running version, so a
# development build is up to date) and signs it with the development key: the
# app reads no manifest whose signature does not hold. Then embeds both texts
# in a header for the server.
#   cmake -DVERSION=1.0.25 -DSECRET_KEY=... -DOUT_DIR=... -P sign_default_release.cmake
find_program(MINISIGN minisign REQUIRED)
file(MAKE_DIRECTORY "${OUT_DIR}")
set(manifest "${OUT_DIR}/latest.json")
file(WRITE "${manifest}" "{\"version\":\"${VERSION}\",\"notes\":\"This is the running version.\"}")
execute_process(COMMAND "${MINISIGN}" -S -s "${SECRET_KEY}" -m "${manifest}" -t "file:latest.json"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "minisign could not sign the default release manifest")
endif()
file(READ "${manifest}" manifest_text)
file(READ "${manifest}.minisig" signature_text)
file(WRITE "${OUT_DIR}/default_release.hpp.tmp"
     "#pragma once\n// Generated at build time. Do not edit.\n"
     "inline constexpr const char* kDefaultManifest = R\"manifest(${manifest_text})manifest\";\n"
     "inline constexpr const char* kDefaultManifestSignature = R\"signature(${signature_text})signature\";\n")
file(RENAME "${OUT_DIR}/default_release.hpp.tmp" "${OUT_DIR}/default_release.hpp")

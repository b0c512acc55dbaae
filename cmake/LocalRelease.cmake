# A test build's CLI release: the pinned test CLI (tests/peers/codex, installed with `npm ci`)
# repacked reproducibly into build/release/, served during the tests by the local release host
# (tests/peers/release_host.py) on localhost:ZT_LOCAL_RELEASE_PORT. The pins below then name
# that archive, so the application under test installs it exactly as it would the real one.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(_zt_local_npm "codex-linux-arm64")
else()
    set(_zt_local_npm "codex-linux-x64")
endif()
set(_zt_local_package
    "${PROJECT_SOURCE_DIR}/tests/peers/codex/node_modules/@openai/${_zt_local_npm}/vendor/${_zt_default_target}")

if(NOT EXISTS "${_zt_local_package}/codex-package.json")
    message(WARNING "No test CLI in ${_zt_local_package} (run npm ci in tests/peers/codex): "
                    "the local CLI release is left out and installs fail closed")
    set(ZT_LOCAL_RELEASE_DIR "")
    return()
endif()

file(READ "${_zt_local_package}/codex-package.json" _zt_local_json)
string(JSON ZT_CLI_VERSION GET "${_zt_local_json}" version)
string(JSON ZT_CLI_TARGET GET "${_zt_local_json}" target)

set(ZT_LOCAL_RELEASE_DIR "${CMAKE_BINARY_DIR}/release")
set(_zt_local_archive "${ZT_LOCAL_RELEASE_DIR}/codex-package-${ZT_CLI_TARGET}.tar.gz")
if(NOT EXISTS "${_zt_local_archive}" OR
   "${_zt_local_package}/codex-package.json" IS_NEWER_THAN "${_zt_local_archive}" OR
   "${_zt_local_package}/bin/codex" IS_NEWER_THAN "${_zt_local_archive}")
    message(STATUS "Packing the test CLI release into ${_zt_local_archive}")
    execute_process(
        COMMAND "${PROJECT_SOURCE_DIR}/tests/peers/pack-release" "${_zt_local_package}"
                "${_zt_local_archive}"
        RESULT_VARIABLE _zt_local_packed)
    if(NOT _zt_local_packed EQUAL 0)
        message(FATAL_ERROR "Packing the test CLI release failed")
    endif()
endif()
file(SHA256 "${_zt_local_archive}" ZT_CLI_ARCHIVE_DIGEST)

# Normal variables, so they win over the cached production pins for this build only.
set(_zt_local_origin "https://localhost:${ZT_LOCAL_RELEASE_PORT}")
set(ZT_CLI_VENDOR_HOST "localhost")
set(ZT_CLI_CODE_HOST "127.0.0.1")
set(ZT_CLI_ASSET_HOSTS "127.0.0.2;127.0.0.3")
set(ZT_CLI_OFFICIAL_PORT "${ZT_LOCAL_RELEASE_PORT}")
set(ZT_CLI_VENDOR_SOURCE
    "${_zt_local_origin}/codex/releases/${ZT_CLI_VERSION}/codex-package-${ZT_CLI_TARGET}.tar.gz")
set(ZT_CLI_CODE_SOURCE
    "https://127.0.0.1:${ZT_LOCAL_RELEASE_PORT}/openai/codex/releases/download/rust-v${ZT_CLI_VERSION}/codex-package-${ZT_CLI_TARGET}.tar.gz")

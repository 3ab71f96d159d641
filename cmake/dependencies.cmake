# Debian 12 packages; scripts/install-deps.sh installs them.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)

add_library(qs::sodium ALIAS PkgConfig::SODIUM)
add_library(qs::secp256k1 ALIAS PkgConfig::SECP256K1)
add_library(qs::zip ALIAS PkgConfig::LIBZIP)
add_library(qs::brotli ALIAS PkgConfig::BROTLI)
add_library(qs::qrencode ALIAS PkgConfig::QRENCODE)

# Boost.Asio without the deprecated interfaces; header-only use.
add_library(qs_boost INTERFACE)
target_link_libraries(qs_boost INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(qs_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_BOOST_COROUTINE)
add_library(qs::boost ALIAS qs_boost)

# libcurl's headers: the library itself is opened on the first transfer.
add_library(qs_curl_headers INTERFACE)
target_include_directories(qs_curl_headers INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
add_library(qs::curl_headers ALIAS qs_curl_headers)

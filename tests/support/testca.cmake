# zt_testca: the test certificate authority and the server thread of testca.h, for every fake
# HTTPS service. Included by the support folder and by the fakes' folders (benchmark builds add
# those without the rest of tests/support).
if(NOT TARGET zt_testca)
    find_package(OpenSSL REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ZT_TESTCA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    add_library(zt_testca STATIC ${CMAKE_CURRENT_LIST_DIR}/testca.cpp ${CMAKE_CURRENT_LIST_DIR}/testca.h)
    target_include_directories(zt_testca PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(zt_testca PUBLIC PkgConfig::ZT_TESTCA_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()

# The probe-slot route's request bodies and times on a small document over a recording hub that
# refuses writes on request, and every 16-byte probe event as the events route writes it.
if(TARGET localapi)
    zt_add_fuzzer(probeslotrequest probeslotrequest_fuzz.cpp localapi)
    zt_add_fuzzer(probeeventjson probeeventjson_fuzz.cpp localapi)
endif()

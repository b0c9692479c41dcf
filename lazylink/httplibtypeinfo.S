// The run-time type of the HTTP library's server class, which a class of ours derives from: a data
// object, which no stub can stand for, so the program carries its own copy (the library opened on
// first use brings the same). Types compare by name, so both copies are the same type. The server
// class has no base class.
    .section .data.rel.ro,"aw"
    .p2align 3
    .globl _ZTIN7httplib6ServerE
    .hidden _ZTIN7httplib6ServerE
    .type _ZTIN7httplib6ServerE, @object
    .size _ZTIN7httplib6ServerE, 16
_ZTIN7httplib6ServerE:
    .quad _ZTVN10__cxxabiv117__class_type_infoE+16
    .quad zt_lazy_httplib_server_name

    .section .rodata
zt_lazy_httplib_server_name:
    .asciz "N7httplib6ServerE"

    .section .note.GNU-stack,"",@progbits

zt_add_fuzzer(editorpipe editorpipe_fuzz.cpp pipes)
zt_add_fuzzer(expression expression_fuzz.cpp pipes)
zt_add_fuzzer(notetext notetext_fuzz.cpp pipes)
zt_add_fuzzer(kindedit kindedit_fuzz.cpp pipes)

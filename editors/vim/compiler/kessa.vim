" Vim compiler file for kessa scene files: :make runs kessa-check, which
" reads the scene as kessa would without tracing, on the current file.
" Its errors come in two forms, "FILE(LINE): MESSAGE" (the file may be an
" included one) and "kessa: MESSAGE".

if exists("current_compiler")
  finish
endif
let current_compiler = "kessa"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=kessa-check\ %:S
CompilerSet errorformat=%f(%l):\ %m,kessa:\ %m,kessa-check:\ %m

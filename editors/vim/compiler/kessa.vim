" Vim compiler file for kessa scene files: :make runs kessa-check, which
" reads the scene as kessa would without tracing, on the current file.
" Its errors come in two forms, "FILE(LINE): MESSAGE" (the file may be an
" included one) and "kessa: MESSAGE"; warnings as "FILE(LINE): warning: ...".

if exists("current_compiler")
  finish
endif
let current_compiler = "kessa"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

" A scene names every file relative to the folder kessa runs in, which is
" the scene's own folder, so kessa-check runs there, whatever Vim's current
" folder; the line it starts with names that folder, and %D reads the file
" names of the messages from it. --warn adds the renders that would come out
" blank or squeezed, as warnings.
" In parentheses, so that the pipe :make adds takes the line and the messages.
CompilerSet makeprg=(cd\ %:p:h:S\ &&\ echo\ kessa-check:\ entering\ %:p:h:S\ &&\ kessa-check\ --warn\ %:t:S)
CompilerSet errorformat=%Dkessa-check:\ entering\ %f,%f(%l):\ %tarning:\ %m,%f(%l):\ %m,kessa:\ %m,kessa-check:\ %m

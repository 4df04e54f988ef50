" Vim file-type plugin for kessa scene files.

if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

" Comments run from ';' to the end of the line.
setlocal commentstring=;\ %s
setlocal comments=:;
setlocal formatoptions-=t formatoptions+=croql

" :make checks the file with kessa-check and jumps to the first error.
compiler kessa

let b:undo_ftplugin = "setlocal commentstring< comments< formatoptions< makeprg< errorformat<"
      \ . " | unlet! b:current_compiler"

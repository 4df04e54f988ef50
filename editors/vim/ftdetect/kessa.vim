" kessa scene files: *.scn, and *.inc when the file holds kessa statements
" (an .inc may as well be POV-Ray's, Pascal's or an assembler's, which Vim
" already tells apart; those are left to it).
autocmd BufNewFile,BufRead *.scn setfiletype kessa
autocmd BufRead *.inc call s:KessaDetectInc()

function! s:KessaDetectInc() abort
  " A kessa statement keyword at the start of a line, before any line that
  " is neither blank, a ';' comment nor part of a kessa statement's text.
  let l:statement = '^\s*\%(set_value\|set_xyz\|set_rgb\|set_col\|set_surf\|set_shape'
        \ . '\|set_background\|set_ambient\|set_attenuation\|add_light\|render\|visdiff'
        \ . '\|include\)\%(\s\|$\|"\)'
  for l:n in range(1, min([line('$'), 200]))
    let l:line = getline(l:n)
    if l:line =~# l:statement
      " Vim has set another type already; this one is kessa's.
      set filetype=kessa
      return
    endif
    " A word that kessa would stop on ('#', '{', '/') ends the search.
    if l:line =~# '^\s*[#{}/*<]'
      return
    endif
  endfor
endfunction

" Run by vim_test.sh: Vim with only the kessa files added to its runtime
" path. Failures are written to g:kessa_result, one a line; an empty file
" means every check passed.
set nocompatible
let &runtimepath = g:kessa_vim_dir . ',' . &runtimepath
filetype plugin on
syntax on
let $PATH = g:kessa_bin_dir . ':' . $PATH

let s:failures = []

function! s:Fail(message) abort
  call add(s:failures, a:message)
endfunction

function! s:Expect(what, got, want) abort
  if a:got !=# a:want
    call s:Fail(a:what . ': got "' . a:got . '", want "' . a:want . '"')
  endif
endfunction

" The syntax group at the first match of pattern on line lnum, offset
" characters into the match.
function! s:GroupAt(lnum, pattern, offset) abort
  let l:col = match(getline(a:lnum), a:pattern)
  if l:col < 0
    return '(no "' . a:pattern . '" on line ' . a:lnum . ')'
  endif
  return synIDattr(synID(a:lnum, l:col + 1 + a:offset, 1), 'name')
endfunction

function! s:ExpectGroups(file, cases) abort
  for [l:lnum, l:pattern, l:offset, l:group] in a:cases
    call s:Expect(a:file . ':' . l:lnum . ' "' . l:pattern . '"+' . l:offset,
          \ s:GroupAt(l:lnum, l:pattern, l:offset), l:group)
  endfor
endfunction

" --- file types
execute 'edit ' . fnameescape(g:kessa_fixtures . '/corners.scn')
call s:Expect('filetype of a .scn', &filetype, 'kessa')
call s:Expect('commentstring', &l:commentstring, '; %s')
call s:Expect('makeprg', &l:makeprg,
      \ '(cd %:p:h:S && echo kessa-check: entering %:p:h:S && kessa-check --warn %:t:S)')

call s:ExpectGroups('corners.scn', [
      \ [1, ';', 0, 'kessaComment'],
      \ [2, 'set_value', 0, 'kessaStatement'],
      \ [2, 'one', 0, 'kessaIdentifier'],
      \ [2, '1-2', 0, 'kessaNumber'],
      \ [2, '1-2', 1, 'kessaNumber'],
      \ [2, '1-2', 2, 'kessaNumber'],
      \ [2, '; 1-2', 0, 'kessaComment'],
      \ [3, '3e2', 1, 'kessaNumber'],
      \ [4, 'SPHERE', 0, 'kessaIdentifier'],
      \ [4, ' sphere', 1, 'kessaShape'],
      \ [4, ' 1 ', 1, 'kessaNumber'],
      \ [4, '; SPHERE', 2, 'kessaComment'],
      \ [5, 'Render', 0, 'kessaIdentifier'],
      \ [6, 'render', 0, 'kessaStatement'],
      \ [6, 'xyz', 0, 'kessaVector'],
      \ [6, '-5', 0, 'kessaNumber'],
      \ [7, 'rad', 0, 'kessaVector'],
      \ [7, '"semi', 0, 'kessaString'],
      \ [7, ';colon', 0, 'kessaString'],
      \ [7, 'colon.png"', 9, 'kessaString'],
      \ [7, '; a ;', 0, 'kessaComment'],
      \ [8, 'col_field2d', 0, 'kessaColour'],
      \ [8, '"two', 3, 'kessaString'],
      \ [9, 'lines', 0, 'kessaString'],
      \ [9, ' )', 1, ''],
      \ [10, 'x_in2', 0, 'kessaIdentifier'],
      \ [10, 'x_in2', 4, 'kessaIdentifier'],
      \ [11, '#', 0, 'kessaError'],
      \ ])

execute 'edit ' . fnameescape(g:kessa_examples . '/common.inc')
call s:Expect('filetype of a kessa .inc', &filetype, 'kessa')
call s:Expect('syntax of a kessa .inc', b:current_syntax, 'kessa')

execute 'edit ' . fnameescape(g:kessa_fixtures . '/povray.inc')
call s:Expect('filetype of a POV-Ray .inc', &filetype, 'pov')

" Words of each kind in the examples, each at its first place outside a
" comment, and a comment and a number.
let s:examples = [g:kessa_examples . '/common.inc'] + glob(g:kessa_examples . '/*.scn', 0, 1)
for [s:pattern, s:group] in [
      \ ['\<set_attenuation\>', 'kessaStatement'], ['\<add_light\>', 'kessaStatement'],
      \ ['\<render\>', 'kessaStatement'], ['\<include\>', 'kessaStatement'],
      \ ['\<visdiff\>', 'kessaStatement'], ['\<set_shape\>', 'kessaStatement'],
      \ ['\<xyz\>', 'kessaVector'], ['\<rad\>', 'kessaVector'],
      \ ['\<rgb\>', 'kessaColour'], ['\<col_field3d\>', 'kessaColour'],
      \ ['\<col_mat3d\>', 'kessaColour'], ['\<surf\>', 'kessaSurface'],
      \ ['\<sphere\>', 'kessaShape'], ['\<y_lt\>', 'kessaShape'],
      \ ['\<trans\>', 'kessaTransformation'], ['\<rot_y\>', 'kessaTransformation'],
      \ ['\<union\>', 'kessaCombination'], ['\<diff\>', 'kessaCombination'],
      \ ['"common.inc"', 'kessaString'], ['( \zs0.25', 'kessaNumber'],
      \ ['key_light_colour', 'kessaIdentifier'], [';', 'kessaComment']]
  let s:found = 0
  for s:file in s:examples
    execute 'edit ' . fnameescape(s:file)
    call cursor(1, 1)
    " Outside comments, but for the comment itself.
    let s:where = s:group ==# 'kessaComment' ? s:pattern : '^[^;]\{-}\zs' . s:pattern
    let s:lnum = search(s:where, 'cW')
    if s:lnum > 0
      let s:found = 1
      call s:Expect(expand('%:t') . ':' . s:lnum . ' ' . s:pattern,
            \ synIDattr(synID(s:lnum, col('.'), 1), 'name'), s:group)
      break
    endif
  endfor
  if !s:found
    call s:Fail('no example holds ' . s:pattern)
  endif
endfor

" --- :make, in a folder of broken scenes
execute 'cd ' . fnameescape(g:kessa_work)

function! s:MakeEntries(file) abort
  execute 'edit ' . fnameescape(a:file)
  silent make!
  " The line that names the folder is kept as text, not an error.
  return map(filter(getqflist(), {_, e -> e.valid}),
        \ {_, e -> [e.bufnr ? fnamemodify(bufname(e.bufnr), ':.') : '', e.lnum, e.text, e.valid]})
endfunction

call s:Expect(':make on main.scn',
      \ string(s:MakeEntries('main.scn')),
      \ string([['sub/b.inc', 3, 'redefinition of identifier a', 1]]))
call s:Expect(':make on typo.scn',
      \ string(s:MakeEntries('typo.scn')),
      \ string([['typo.scn', 2, 'expected )', 1]]))
call s:Expect(':make on missing.scn',
      \ string(s:MakeEntries('missing.scn')),
      \ string([['', 0, "can't open none.inc", 1]]))
call s:Expect(':make on good.scn', string(s:MakeEntries('good.scn')), '[]')

" A render without a light: a warning, of type w.
function! s:MakeTyped(file) abort
  execute 'edit ' . fnameescape(a:file)
  silent make!
  return map(filter(getqflist(), {_, e -> e.valid}),
        \ {_, e -> [fnamemodify(bufname(e.bufnr), ':t'), e.lnum, e.type, e.text]})
endfunction
call s:Expect(':make on dark.scn', string(s:MakeTyped('dark.scn')),
      \ string([['dark.scn', 2, 'w', 'no light: shapes show only the ambient light and what they'
      \         . ' reflect or let through']]))

" From another folder: kessa-check runs in the scene's folder, where its
" include is found, and the message leads to the included file.
execute 'cd ' . fnameescape(fnamemodify(g:kessa_work, ':h'))
execute 'edit ' . fnameescape(g:kessa_work . '/main.scn')
silent make!
call s:Expect(':make from another folder',
      \ string(map(filter(getqflist(), {_, e -> e.valid}),
      \            {_, e -> [fnamemodify(bufname(e.bufnr), ':p'), e.lnum, e.text]})),
      \ string([[resolve(g:kessa_work) . '/sub/b.inc', 3, 'redefinition of identifier a']]))

call writefile(s:failures, g:kessa_result)
qall!

" Vim syntax file
" Language: kessa scene description
" Tokens as kessa reads them: words are case-sensitive, a number is any run
" of digits, signs, points and exponent letters (1-2 is one number), strings
" have no escapes and may span lines, and ';' starts a comment outside them.

if exists("b:current_syntax")
  finish
endif

syn case match
syn iskeyword a-z,A-Z,48-57,_
syn sync fromstart

" A character that begins no token; kessa stops on it.
syn match kessaError /[^ \t\r\n\x0b\x0c;,()0-9+\-."A-Za-z_]/

" Names of variables. Matching whole words keeps digits inside a name from
" being taken for numbers; keywords still win over this.
syn match kessaIdentifier /\<[A-Za-z_][A-Za-z0-9_]*/

syn match kessaNumber /[0-9+\-.][0-9+\-.eE]*/

syn region kessaString start=/"/ end=/"/
syn match kessaComment /;.*$/ contains=kessaTodo,@Spell
syn keyword kessaTodo contained TODO FIXME XXX NOTE

syn keyword kessaStatement set_value set_xyz set_rgb set_col set_surf set_shape
syn keyword kessaStatement set_background set_ambient set_attenuation add_light
syn keyword kessaStatement render visdiff include
syn keyword kessaVector rad xyz
syn keyword kessaColour rgb col col_nomove col_interp0 col_interp1 col_interp2
syn keyword kessaColour col_field2d col_field3d col_remap col_cyl col_sph
syn keyword kessaColour col_mat2d col_mat3d
syn keyword kessaSurface surf
syn keyword kessaShape plane x_lt x_gt y_lt y_gt z_lt z_gt biplane x_in y_in z_in
syn keyword kessaShape quad ellipsoid sphere x_ell_cyl y_ell_cyl z_ell_cyl
syn keyword kessaShape x_cyl y_cyl z_cyl x_ell_cone y_ell_cone z_ell_cone
syn keyword kessaShape x_cone y_cone z_cone
syn keyword kessaTransformation trans trans_x trans_y trans_z scale scale_x
syn keyword kessaTransformation scale_y scale_z rot_x rot_y rot_z resurf
syn keyword kessaCombination union isect diff sdiff extent

hi def link kessaError          Error
hi def link kessaNumber         Number
hi def link kessaString         String
hi def link kessaComment        Comment
hi def link kessaTodo           Todo
hi def link kessaStatement      Statement
hi def link kessaVector         Function
hi def link kessaColour         Type
hi def link kessaSurface        Type
hi def link kessaShape          Structure
hi def link kessaTransformation Function
hi def link kessaCombination    Operator

let b:current_syntax = "kessa"

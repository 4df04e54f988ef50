// molecule100: ball-and-stick model of 100 atoms on a jittered sheet, 99 bonds turned every way
// the kessa scene of the same name holds the same solids.
#version 3.7;
// kessa depth 0 = up to 0 generations of secondary rays = 1 trace levels;
// override with Declare=MaxTraceLevel=n on the command line
#ifndef (MaxTraceLevel) #declare MaxTraceLevel = 1; #end
global_settings { assumed_gamma 1.0 max_trace_level MaxTraceLevel adc_bailout 0 ambient_light rgb <0.2, 0.2, 0.2> }
background { color rgb <0.1, 0.1, 0.15> }
light_source { <-8, 12, -18> color rgb <1, 1, 1> }
#declare T_s_blue = texture {
  pigment { color rgbt <0.2, 0.35, 0.9, 0> }
  finish { ambient 0.15 diffuse 0.75 phong 0.4 phong_size 40 }
}
#declare T_s_cut = texture {
  pigment { color rgbt <0.9, 0.9, 0.8, 0> }
  finish { ambient 0.15 diffuse 0.75 phong 0.2 phong_size 20 }
}
#declare T_s_red = texture {
  pigment { color rgbt <0.9, 0.2, 0.15, 0> }
  finish { ambient 0.15 diffuse 0.75 phong 0.4 phong_size 40 }
}
#declare T_s_white = texture {
  pigment { color rgbt <0.85, 0.85, 0.85, 0> }
  finish { ambient 0.15 diffuse 0.75 phong 0.4 phong_size 40 }
}
// The camera casts kessa's primary rays, for whatever +W and +H are given.
// kessa's pixel (x, y), y counted from the bottom row up, looks along
//   F + v*tan(va)*U + u*tan(ha)*R,  u = (x - hw)/hw,  v = (y - hh)/hh,
// with F and U the normalised forward and up vectors, R = F x U (a right-
// handed frame) and hw, hh the integer halves of the width and height.
// POV-Ray's pixel (px, py), py counted from the top row down, looks along
//   direction + ((px + 0.5)/W - 0.5)*right + (0.5 - (py + 0.5)/H)*up.
// The vectors below make the two the same ray for px = x, py = H - 1 - y,
// so POV-Ray's picture is kessa's picture as displayed (top row first).
// (POV-Ray warns that the camera vectors are not perpendicular when the
// half-pixel terms of 'direction' are not zero; that is expected.)
#declare K_Eye = <3, 4, -20>;
#declare K_F = vnormalize(<-0.145521375, -0.1940285, 0.9701425>);
#declare K_U = vnormalize(<-0.0287822756, 0.980995893, 0.191881837>);
#declare K_R = vcross(K_F, K_U);
#declare K_TH = tan(20*3.14159265359/180);
#declare K_TV = tan(0.2664851017149936);
#declare K_W = image_width;
#declare K_H = image_height;
#declare K_HW = int(K_W/2);
#declare K_HH = int(K_H/2);
camera {
  perspective
  location K_Eye
  direction K_F + ((K_W/2 - 0.5 - K_HW)/K_HW)*K_TH*K_R + ((K_H/2 - 0.5 - K_HH)/K_HH)*K_TV*K_U
  right (K_W/K_HW)*K_TH*K_R
  up (K_H/K_HH)*K_TV*K_U
}

union {
sphere { <-4.418461, -4.486118, 0.211204>, 0.28 texture { T_s_white } }
cylinder { <-4.418461, -4.486118, 0.211204>, <-3.432753, -3.421799, -0.01453571>, 0.09 texture { T_s_cut } }
sphere { <-3.470307, -4.525397, -0.1947808>, 0.32 texture { T_s_red } }
cylinder { <-3.470307, -4.525397, -0.1947808>, <-3.432753, -3.421799, -0.01453571>, 0.09 texture { T_s_cut } }
sphere { <-2.582355, -4.62332, -0.3253106>, 0.32 texture { T_s_red } }
cylinder { <-2.582355, -4.62332, -0.3253106>, <-2.612971, -3.554599, 0.3025293>, 0.09 texture { T_s_cut } }
sphere { <-1.595939, -4.617464, 0.2583014>, 0.24 texture { T_s_blue } }
cylinder { <-1.595939, -4.617464, 0.2583014>, <-2.612971, -3.554599, 0.3025293>, 0.09 texture { T_s_cut } }
sphere { <-0.6473183, -4.445728, -0.2780992>, 0.24 texture { T_s_blue } }
cylinder { <-0.6473183, -4.445728, -0.2780992>, <0.5566314, -3.361038, -0.287693>, 0.09 texture { T_s_cut } }
sphere { <0.4985011, -4.355822, -0.3398514>, 0.24 texture { T_s_blue } }
cylinder { <0.4985011, -4.355822, -0.3398514>, <0.5566314, -3.361038, -0.287693>, 0.09 texture { T_s_cut } }
sphere { <1.622694, -4.627859, 0.09075973>, 0.24 texture { T_s_blue } }
cylinder { <1.622694, -4.627859, 0.09075973>, <0.4985011, -4.355822, -0.3398514>, 0.09 texture { T_s_cut } }
sphere { <2.361283, -4.624489, -0.2944753>, 0.24 texture { T_s_blue } }
cylinder { <2.361283, -4.624489, -0.2944753>, <1.526615, -3.627477, -0.2482973>, 0.09 texture { T_s_cut } }
sphere { <3.551095, -4.599002, 0.3124969>, 0.32 texture { T_s_red } }
cylinder { <3.551095, -4.599002, 0.3124969>, <4.353644, -4.561345, 0.251861>, 0.09 texture { T_s_cut } }
sphere { <4.353644, -4.561345, 0.251861>, 0.32 texture { T_s_red } }
cylinder { <4.353644, -4.561345, 0.251861>, <3.518025, -3.53088, -0.2416183>, 0.09 texture { T_s_cut } }
sphere { <-4.449273, -3.517169, 0.2005857>, 0.24 texture { T_s_blue } }
cylinder { <-4.449273, -3.517169, 0.2005857>, <-3.432753, -3.421799, -0.01453571>, 0.09 texture { T_s_cut } }
sphere { <-3.432753, -3.421799, -0.01453571>, 0.32 texture { T_s_red } }
cylinder { <-3.432753, -3.421799, -0.01453571>, <-2.576872, -2.633748, 0.1950002>, 0.09 texture { T_s_cut } }
sphere { <-2.612971, -3.554599, 0.3025293>, 0.24 texture { T_s_blue } }
cylinder { <-2.612971, -3.554599, 0.3025293>, <-1.388152, -2.385225, 0.05267315>, 0.09 texture { T_s_cut } }
sphere { <-1.435815, -3.548883, 0.2648477>, 0.24 texture { T_s_blue } }
cylinder { <-1.435815, -3.548883, 0.2648477>, <-1.388152, -2.385225, 0.05267315>, 0.09 texture { T_s_cut } }
sphere { <-0.4858254, -3.47642, 0.1235783>, 0.28 texture { T_s_white } }
cylinder { <-0.4858254, -3.47642, 0.1235783>, <0.3699512, -2.362297, 0.1606891>, 0.09 texture { T_s_cut } }
sphere { <0.5566314, -3.361038, -0.287693>, 0.24 texture { T_s_blue } }
cylinder { <0.5566314, -3.361038, -0.287693>, <1.526615, -3.627477, -0.2482973>, 0.09 texture { T_s_cut } }
sphere { <1.526615, -3.627477, -0.2482973>, 0.32 texture { T_s_red } }
cylinder { <1.526615, -3.627477, -0.2482973>, <0.3699512, -2.362297, 0.1606891>, 0.09 texture { T_s_cut } }
sphere { <2.432548, -3.618509, -0.2551535>, 0.28 texture { T_s_white } }
cylinder { <2.432548, -3.618509, -0.2551535>, <3.61451, -2.504914, -0.346897>, 0.09 texture { T_s_cut } }
sphere { <3.518025, -3.53088, -0.2416183>, 0.32 texture { T_s_red } }
cylinder { <3.518025, -3.53088, -0.2416183>, <3.61451, -2.504914, -0.346897>, 0.09 texture { T_s_cut } }
sphere { <4.41773, -3.463461, 0.02618218>, 0.32 texture { T_s_red } }
cylinder { <4.41773, -3.463461, 0.02618218>, <3.61451, -2.504914, -0.346897>, 0.09 texture { T_s_cut } }
sphere { <-4.432558, -2.52998, -0.2167937>, 0.24 texture { T_s_blue } }
cylinder { <-4.432558, -2.52998, -0.2167937>, <-3.432753, -3.421799, -0.01453571>, 0.09 texture { T_s_cut } }
sphere { <-3.409013, -2.433371, 0.002982475>, 0.32 texture { T_s_red } }
cylinder { <-3.409013, -2.433371, 0.002982475>, <-2.576872, -2.633748, 0.1950002>, 0.09 texture { T_s_cut } }
sphere { <-2.576872, -2.633748, 0.1950002>, 0.32 texture { T_s_red } }
cylinder { <-2.576872, -2.633748, 0.1950002>, <-1.388152, -2.385225, 0.05267315>, 0.09 texture { T_s_cut } }
sphere { <-1.388152, -2.385225, 0.05267315>, 0.24 texture { T_s_blue } }
cylinder { <-1.388152, -2.385225, 0.05267315>, <-1.533857, -1.376764, -0.2157329>, 0.09 texture { T_s_cut } }
sphere { <-0.5607021, -2.434648, -0.2897468>, 0.32 texture { T_s_red } }
cylinder { <-0.5607021, -2.434648, -0.2897468>, <0.5566314, -3.361038, -0.287693>, 0.09 texture { T_s_cut } }
sphere { <0.3699512, -2.362297, 0.1606891>, 0.24 texture { T_s_blue } }
cylinder { <0.3699512, -2.362297, 0.1606891>, <1.570443, -1.524795, 0.2693214>, 0.09 texture { T_s_cut } }
sphere { <1.40722, -2.365616, -0.3333173>, 0.24 texture { T_s_blue } }
cylinder { <1.40722, -2.365616, -0.3333173>, <1.526615, -3.627477, -0.2482973>, 0.09 texture { T_s_cut } }
sphere { <2.518229, -2.584363, 0.26812>, 0.24 texture { T_s_blue } }
cylinder { <2.518229, -2.584363, 0.26812>, <2.432548, -3.618509, -0.2551535>, 0.09 texture { T_s_cut } }
sphere { <3.61451, -2.504914, -0.346897>, 0.32 texture { T_s_red } }
cylinder { <3.61451, -2.504914, -0.346897>, <2.436203, -1.466852, -0.2103026>, 0.09 texture { T_s_cut } }
sphere { <4.559907, -2.391706, 0.1593573>, 0.28 texture { T_s_white } }
cylinder { <4.559907, -2.391706, 0.1593573>, <4.495487, -1.598954, 0.1846079>, 0.09 texture { T_s_cut } }
sphere { <-4.355653, -1.517055, -0.1840096>, 0.32 texture { T_s_red } }
cylinder { <-4.355653, -1.517055, -0.1840096>, <-3.409013, -2.433371, 0.002982475>, 0.09 texture { T_s_cut } }
sphere { <-3.396749, -1.356272, -0.2877425>, 0.32 texture { T_s_red } }
cylinder { <-3.396749, -1.356272, -0.2877425>, <-3.388344, -0.4179099, 0.02887725>, 0.09 texture { T_s_cut } }
sphere { <-2.457804, -1.603272, 0.0169111>, 0.32 texture { T_s_red } }
cylinder { <-2.457804, -1.603272, 0.0169111>, <-1.424386, -0.4449725, -0.3450935>, 0.09 texture { T_s_cut } }
sphere { <-1.533857, -1.376764, -0.2157329>, 0.32 texture { T_s_red } }
cylinder { <-1.533857, -1.376764, -0.2157329>, <-0.5481495, -0.4455863, -0.2231225>, 0.09 texture { T_s_cut } }
sphere { <-0.3822857, -1.53437, 0.2396264>, 0.28 texture { T_s_white } }
cylinder { <-0.3822857, -1.53437, 0.2396264>, <-0.5481495, -0.4455863, -0.2231225>, 0.09 texture { T_s_cut } }
sphere { <0.5833926, -1.63254, 0.08085047>, 0.24 texture { T_s_blue } }
cylinder { <0.5833926, -1.63254, 0.08085047>, <1.514745, -0.4568195, -0.1194395>, 0.09 texture { T_s_cut } }
sphere { <1.570443, -1.524795, 0.2693214>, 0.28 texture { T_s_white } }
cylinder { <1.570443, -1.524795, 0.2693214>, <0.5833926, -1.63254, 0.08085047>, 0.09 texture { T_s_cut } }
sphere { <2.436203, -1.466852, -0.2103026>, 0.32 texture { T_s_red } }
cylinder { <2.436203, -1.466852, -0.2103026>, <1.40722, -2.365616, -0.3333173>, 0.09 texture { T_s_cut } }
sphere { <3.352948, -1.465473, -0.06870221>, 0.32 texture { T_s_red } }
cylinder { <3.352948, -1.465473, -0.06870221>, <3.61451, -2.504914, -0.346897>, 0.09 texture { T_s_cut } }
sphere { <4.495487, -1.598954, 0.1846079>, 0.28 texture { T_s_white } }
cylinder { <4.495487, -1.598954, 0.1846079>, <3.61451, -2.504914, -0.346897>, 0.09 texture { T_s_cut } }
sphere { <-4.635303, -0.5813006, -0.3402804>, 0.28 texture { T_s_white } }
cylinder { <-4.635303, -0.5813006, -0.3402804>, <-3.393267, 0.6264337, -0.003536315>, 0.09 texture { T_s_cut } }
sphere { <-3.388344, -0.4179099, 0.02887725>, 0.24 texture { T_s_blue } }
cylinder { <-3.388344, -0.4179099, 0.02887725>, <-4.635303, -0.5813006, -0.3402804>, 0.09 texture { T_s_cut } }
sphere { <-2.375067, -0.3766778, 0.1646044>, 0.24 texture { T_s_blue } }
cylinder { <-2.375067, -0.3766778, 0.1646044>, <-1.424386, -0.4449725, -0.3450935>, 0.09 texture { T_s_cut } }
sphere { <-1.424386, -0.4449725, -0.3450935>, 0.32 texture { T_s_red } }
cylinder { <-1.424386, -0.4449725, -0.3450935>, <-0.5481495, -0.4455863, -0.2231225>, 0.09 texture { T_s_cut } }
sphere { <-0.5481495, -0.4455863, -0.2231225>, 0.32 texture { T_s_red } }
sphere { <0.5948299, -0.3676195, -0.005310095>, 0.32 texture { T_s_red } }
cylinder { <0.5948299, -0.3676195, -0.005310095>, <-0.5258908, 0.3589909, -0.2019412>, 0.09 texture { T_s_cut } }
sphere { <1.514745, -0.4568195, -0.1194395>, 0.32 texture { T_s_red } }
cylinder { <1.514745, -0.4568195, -0.1194395>, <1.463606, 0.6482981, 0.1952971>, 0.09 texture { T_s_cut } }
sphere { <2.598504, -0.3814834, 0.1547394>, 0.28 texture { T_s_white } }
cylinder { <2.598504, -0.3814834, 0.1547394>, <1.514745, -0.4568195, -0.1194395>, 0.09 texture { T_s_cut } }
sphere { <3.556402, -0.3710242, 0.3295999>, 0.24 texture { T_s_blue } }
cylinder { <3.556402, -0.3710242, 0.3295999>, <2.382752, 0.4194491, 0.2304619>, 0.09 texture { T_s_cut } }
sphere { <4.580773, -0.6390701, 0.02422703>, 0.28 texture { T_s_white } }
cylinder { <4.580773, -0.6390701, 0.02422703>, <4.495487, -1.598954, 0.1846079>, 0.09 texture { T_s_cut } }
sphere { <-4.401341, 0.4139924, 0.07775285>, 0.28 texture { T_s_white } }
cylinder { <-4.401341, 0.4139924, 0.07775285>, <-3.393267, 0.6264337, -0.003536315>, 0.09 texture { T_s_cut } }
sphere { <-3.393267, 0.6264337, -0.003536315>, 0.24 texture { T_s_blue } }
cylinder { <-3.393267, 0.6264337, -0.003536315>, <-2.375067, -0.3766778, 0.1646044>, 0.09 texture { T_s_cut } }
sphere { <-2.593097, 0.5814398, 0.118752>, 0.32 texture { T_s_red } }
cylinder { <-2.593097, 0.5814398, 0.118752>, <-1.424386, -0.4449725, -0.3450935>, 0.09 texture { T_s_cut } }
sphere { <-1.494599, 0.4305063, -0.2363062>, 0.32 texture { T_s_red } }
cylinder { <-1.494599, 0.4305063, -0.2363062>, <-0.5946149, 1.63589, 0.323697>, 0.09 texture { T_s_cut } }
sphere { <-0.5258908, 0.3589909, -0.2019412>, 0.28 texture { T_s_white } }
cylinder { <-0.5258908, 0.3589909, -0.2019412>, <-0.5481495, -0.4455863, -0.2231225>, 0.09 texture { T_s_cut } }
sphere { <0.6373159, 0.6347296, 0.003288638>, 0.28 texture { T_s_white } }
cylinder { <0.6373159, 0.6347296, 0.003288638>, <-0.5481495, -0.4455863, -0.2231225>, 0.09 texture { T_s_cut } }
sphere { <1.463606, 0.6482981, 0.1952971>, 0.28 texture { T_s_white } }
cylinder { <1.463606, 0.6482981, 0.1952971>, <0.6373159, 0.6347296, 0.003288638>, 0.09 texture { T_s_cut } }
sphere { <2.382752, 0.4194491, 0.2304619>, 0.32 texture { T_s_red } }
cylinder { <2.382752, 0.4194491, 0.2304619>, <1.463606, 0.6482981, 0.1952971>, 0.09 texture { T_s_cut } }
sphere { <3.386906, 0.6301072, -0.2199214>, 0.32 texture { T_s_red } }
cylinder { <3.386906, 0.6301072, -0.2199214>, <4.592118, 0.5924403, 0.1340654>, 0.09 texture { T_s_cut } }
sphere { <4.592118, 0.5924403, 0.1340654>, 0.28 texture { T_s_white } }
cylinder { <4.592118, 0.5924403, 0.1340654>, <3.556402, -0.3710242, 0.3295999>, 0.09 texture { T_s_cut } }
sphere { <-4.55077, 1.594509, 0.07011165>, 0.28 texture { T_s_white } }
cylinder { <-4.55077, 1.594509, 0.07011165>, <-3.418807, 2.424185, -0.007896632>, 0.09 texture { T_s_cut } }
sphere { <-3.638409, 1.568894, 0.297435>, 0.24 texture { T_s_blue } }
cylinder { <-3.638409, 1.568894, 0.297435>, <-2.593097, 0.5814398, 0.118752>, 0.09 texture { T_s_cut } }
sphere { <-2.454429, 1.558105, -0.01985386>, 0.32 texture { T_s_red } }
cylinder { <-2.454429, 1.558105, -0.01985386>, <-2.593097, 0.5814398, 0.118752>, 0.09 texture { T_s_cut } }
sphere { <-1.600262, 1.414538, -0.1801058>, 0.32 texture { T_s_red } }
cylinder { <-1.600262, 1.414538, -0.1801058>, <-0.5258908, 0.3589909, -0.2019412>, 0.09 texture { T_s_cut } }
sphere { <-0.5946149, 1.63589, 0.323697>, 0.32 texture { T_s_red } }
cylinder { <-0.5946149, 1.63589, 0.323697>, <0.6373159, 0.6347296, 0.003288638>, 0.09 texture { T_s_cut } }
sphere { <0.5858858, 1.573475, 0.3391388>, 0.32 texture { T_s_red } }
cylinder { <0.5858858, 1.573475, 0.3391388>, <0.6373159, 0.6347296, 0.003288638>, 0.09 texture { T_s_cut } }
sphere { <1.646921, 1.364867, 0.06406835>, 0.28 texture { T_s_white } }
cylinder { <1.646921, 1.364867, 0.06406835>, <2.510442, 1.351748, 0.08953234>, 0.09 texture { T_s_cut } }
sphere { <2.510442, 1.351748, 0.08953234>, 0.28 texture { T_s_white } }
cylinder { <2.510442, 1.351748, 0.08953234>, <1.463606, 0.6482981, 0.1952971>, 0.09 texture { T_s_cut } }
sphere { <3.623097, 1.462505, -0.3004453>, 0.32 texture { T_s_red } }
cylinder { <3.623097, 1.462505, -0.3004453>, <2.510442, 1.351748, 0.08953234>, 0.09 texture { T_s_cut } }
sphere { <4.631249, 1.604492, -0.181842>, 0.32 texture { T_s_red } }
cylinder { <4.631249, 1.604492, -0.181842>, <4.592118, 0.5924403, 0.1340654>, 0.09 texture { T_s_cut } }
sphere { <-4.465152, 2.474935, -0.08113819>, 0.28 texture { T_s_white } }
cylinder { <-4.465152, 2.474935, -0.08113819>, <-3.418807, 2.424185, -0.007896632>, 0.09 texture { T_s_cut } }
sphere { <-3.418807, 2.424185, -0.007896632>, 0.32 texture { T_s_red } }
cylinder { <-3.418807, 2.424185, -0.007896632>, <-3.638409, 1.568894, 0.297435>, 0.09 texture { T_s_cut } }
sphere { <-2.536051, 2.417166, 0.3368673>, 0.28 texture { T_s_white } }
cylinder { <-2.536051, 2.417166, 0.3368673>, <-2.454429, 1.558105, -0.01985386>, 0.09 texture { T_s_cut } }
sphere { <-1.409443, 2.54813, -0.2447246>, 0.28 texture { T_s_white } }
cylinder { <-1.409443, 2.54813, -0.2447246>, <-2.454429, 1.558105, -0.01985386>, 0.09 texture { T_s_cut } }
sphere { <-0.3668879, 2.525457, -0.2179471>, 0.28 texture { T_s_white } }
cylinder { <-0.3668879, 2.525457, -0.2179471>, <0.5858858, 1.573475, 0.3391388>, 0.09 texture { T_s_cut } }
sphere { <0.4876346, 2.621424, 0.1101908>, 0.24 texture { T_s_blue } }
cylinder { <0.4876346, 2.621424, 0.1101908>, <-0.5946149, 1.63589, 0.323697>, 0.09 texture { T_s_cut } }
sphere { <1.514313, 2.384226, 0.01948314>, 0.32 texture { T_s_red } }
cylinder { <1.514313, 2.384226, 0.01948314>, <2.371573, 2.545185, 0.2798541>, 0.09 texture { T_s_cut } }
sphere { <2.371573, 2.545185, 0.2798541>, 0.32 texture { T_s_red } }
cylinder { <2.371573, 2.545185, 0.2798541>, <2.510442, 1.351748, 0.08953234>, 0.09 texture { T_s_cut } }
sphere { <3.530367, 2.540729, -0.2373442>, 0.28 texture { T_s_white } }
cylinder { <3.530367, 2.540729, -0.2373442>, <3.461347, 3.441854, 0.2665453>, 0.09 texture { T_s_cut } }
sphere { <4.555291, 2.548918, -0.0201286>, 0.28 texture { T_s_white } }
cylinder { <4.555291, 2.548918, -0.0201286>, <3.461347, 3.441854, 0.2665453>, 0.09 texture { T_s_cut } }
sphere { <-4.446159, 3.578724, 0.1830746>, 0.24 texture { T_s_blue } }
cylinder { <-4.446159, 3.578724, 0.1830746>, <-3.418807, 2.424185, -0.007896632>, 0.09 texture { T_s_cut } }
sphere { <-3.6185, 3.428664, 0.227111>, 0.32 texture { T_s_red } }
cylinder { <-3.6185, 3.428664, 0.227111>, <-2.380107, 4.490017, -0.3289153>, 0.09 texture { T_s_cut } }
sphere { <-2.556267, 3.422213, -0.2979715>, 0.32 texture { T_s_red } }
cylinder { <-2.556267, 3.422213, -0.2979715>, <-2.536051, 2.417166, 0.3368673>, 0.09 texture { T_s_cut } }
sphere { <-1.477813, 3.46745, -0.02216838>, 0.28 texture { T_s_white } }
cylinder { <-1.477813, 3.46745, -0.02216838>, <-1.409443, 2.54813, -0.2447246>, 0.09 texture { T_s_cut } }
sphere { <-0.3851559, 3.534443, -0.3472254>, 0.32 texture { T_s_red } }
cylinder { <-0.3851559, 3.534443, -0.3472254>, <0.6379406, 3.579169, 0.1771037>, 0.09 texture { T_s_cut } }
sphere { <0.6379406, 3.579169, 0.1771037>, 0.24 texture { T_s_blue } }
cylinder { <0.6379406, 3.579169, 0.1771037>, <-0.3668879, 2.525457, -0.2179471>, 0.09 texture { T_s_cut } }
sphere { <1.372564, 3.486074, -0.06456844>, 0.24 texture { T_s_blue } }
cylinder { <1.372564, 3.486074, -0.06456844>, <0.4876346, 2.621424, 0.1101908>, 0.09 texture { T_s_cut } }
sphere { <2.630014, 3.54837, 0.1832719>, 0.24 texture { T_s_blue } }
cylinder { <2.630014, 3.54837, 0.1832719>, <1.514313, 2.384226, 0.01948314>, 0.09 texture { T_s_cut } }
sphere { <3.461347, 3.441854, 0.2665453>, 0.28 texture { T_s_white } }
cylinder { <3.461347, 3.441854, 0.2665453>, <2.630014, 3.54837, 0.1832719>, 0.09 texture { T_s_cut } }
sphere { <4.574292, 3.636814, 0.263726>, 0.24 texture { T_s_blue } }
cylinder { <4.574292, 3.636814, 0.263726>, <3.461347, 3.441854, 0.2665453>, 0.09 texture { T_s_cut } }
sphere { <-4.644912, 4.48775, -0.1647738>, 0.24 texture { T_s_blue } }
cylinder { <-4.644912, 4.48775, -0.1647738>, <-4.446159, 3.578724, 0.1830746>, 0.09 texture { T_s_cut } }
sphere { <-3.421511, 4.633708, -0.1589138>, 0.32 texture { T_s_red } }
cylinder { <-3.421511, 4.633708, -0.1589138>, <-3.6185, 3.428664, 0.227111>, 0.09 texture { T_s_cut } }
sphere { <-2.380107, 4.490017, -0.3289153>, 0.28 texture { T_s_white } }
cylinder { <-2.380107, 4.490017, -0.3289153>, <-1.477813, 3.46745, -0.02216838>, 0.09 texture { T_s_cut } }
sphere { <-1.550773, 4.618693, -0.06840413>, 0.32 texture { T_s_red } }
cylinder { <-1.550773, 4.618693, -0.06840413>, <-0.3851559, 3.534443, -0.3472254>, 0.09 texture { T_s_cut } }
sphere { <-0.507484, 4.502084, -0.2946132>, 0.32 texture { T_s_red } }
cylinder { <-0.507484, 4.502084, -0.2946132>, <0.6379406, 3.579169, 0.1771037>, 0.09 texture { T_s_cut } }
sphere { <0.4640695, 4.558856, 0.2951274>, 0.24 texture { T_s_blue } }
cylinder { <0.4640695, 4.558856, 0.2951274>, <0.6379406, 3.579169, 0.1771037>, 0.09 texture { T_s_cut } }
sphere { <1.540119, 4.547488, 0.1119563>, 0.28 texture { T_s_white } }
cylinder { <1.540119, 4.547488, 0.1119563>, <0.6379406, 3.579169, 0.1771037>, 0.09 texture { T_s_cut } }
sphere { <2.596929, 4.471756, 0.03593117>, 0.28 texture { T_s_white } }
cylinder { <2.596929, 4.471756, 0.03593117>, <3.393517, 4.454624, -0.1286637>, 0.09 texture { T_s_cut } }
sphere { <3.393517, 4.454624, -0.1286637>, 0.32 texture { T_s_red } }
cylinder { <3.393517, 4.454624, -0.1286637>, <2.630014, 3.54837, 0.1832719>, 0.09 texture { T_s_cut } }
sphere { <4.511779, 4.359782, -0.2864467>, 0.28 texture { T_s_white } }
cylinder { <4.511779, 4.359782, -0.2864467>, <4.574292, 3.636814, 0.263726>, 0.09 texture { T_s_cut } }
}

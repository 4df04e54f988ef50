// truss100: double-layer space frame, 3 x 3 x 2 ball joints and 89 rods along the 13 lattice directions
// the kessa scene of the same name holds the same solids.
#version 3.7;
// kessa depth 0 = up to 0 generations of secondary rays = 1 trace levels;
// override with Declare=MaxTraceLevel=n on the command line
#ifndef (MaxTraceLevel) #declare MaxTraceLevel = 1; #end
global_settings { assumed_gamma 1.0 max_trace_level MaxTraceLevel adc_bailout 0 ambient_light rgb <0.2, 0.2, 0.2> }
background { color rgb <0.1, 0.1, 0.15> }
light_source { <-8, 12, -18> color rgb <1, 1, 1> }
#declare T_s_red = texture {
  pigment { color rgbt <0.9, 0.2, 0.15, 0> }
  finish { ambient 0.15 diffuse 0.75 phong 0.4 phong_size 40 }
}
#declare T_s_steel = texture {
  pigment { color rgbt <0.6, 0.65, 0.7, 0> }
  finish { ambient 0.15 diffuse 0.75 phong 0.5 phong_size 60 }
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
sphere { <-3.333333, -3.333333, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <-3.333333, -3.333333, -1.666667>, <0, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, -1.666667>, <-3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, -1.666667>, <-3.333333, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, -1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, -1.666667>, <0, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, -1.666667>, <-3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, -1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <0, -3.333333, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <0, -3.333333, -1.666667>, <3.333333, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, -1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, -1.666667>, <0, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, -1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, -1.666667>, <3.333333, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, -1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, -1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <3.333333, -3.333333, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <3.333333, -3.333333, -1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <3.333333, -3.333333, -1.666667>, <3.333333, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <3.333333, -3.333333, -1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <-3.333333, 0, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <-3.333333, 0, -1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <-3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <-3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <0, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <0, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <-3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, -1.666667>, <0, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <0, 0, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <0, 0, -1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <0, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <3.333333, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, -1.666667>, <3.333333, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <3.333333, 0, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <3.333333, 0, -1.666667>, <3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <3.333333, 0, -1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <3.333333, 0, -1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <-3.333333, 3.333333, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <-3.333333, 3.333333, -1.666667>, <0, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, -1.666667>, <-3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, -1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, -1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, -1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <0, 3.333333, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <0, 3.333333, -1.666667>, <3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, -1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, -1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, -1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, -1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <3.333333, 3.333333, -1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <3.333333, 3.333333, -1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <-3.333333, -3.333333, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <-3.333333, -3.333333, 1.666667>, <0, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, 1.666667>, <-3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, 1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, 1.666667>, <0, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, 1.666667>, <-3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, -3.333333, 1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <0, -3.333333, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <0, -3.333333, 1.666667>, <3.333333, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, 1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, 1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, 1.666667>, <3.333333, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, 1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, -3.333333, 1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <3.333333, -3.333333, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <3.333333, -3.333333, 1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <3.333333, -3.333333, 1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <-3.333333, 0, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <-3.333333, 0, 1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <-3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <0, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <-3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <0, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 0, 1.666667>, <0, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <0, 0, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <0, 0, 1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <3.333333, -3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <0, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 0, 1.666667>, <3.333333, -3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <3.333333, 0, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <3.333333, 0, 1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <3.333333, 0, 1.666667>, <3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <-3.333333, 3.333333, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <-3.333333, 3.333333, 1.666667>, <0, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, 1.666667>, <0, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, 1.666667>, <0, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <-3.333333, 3.333333, 1.666667>, <0, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <0, 3.333333, 1.666667>, 0.4666667 texture { T_s_red } }
cylinder { <0, 3.333333, 1.666667>, <3.333333, 3.333333, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, 1.666667>, <3.333333, 0, 1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, 1.666667>, <3.333333, 3.333333, -1.666667>, 0.1666667 texture { T_s_steel } }
cylinder { <0, 3.333333, 1.666667>, <3.333333, 0, -1.666667>, 0.1666667 texture { T_s_steel } }
sphere { <3.333333, 3.333333, 1.666667>, 0.4666667 texture { T_s_red } }
}

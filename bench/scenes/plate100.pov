// plate100: plate minus 100 holes in one diff chain, each tilted its own way by up to 12 degrees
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

difference {
box { <-5, -5, -0.5>, <5, 5, 0.5> texture { T_s_blue } }
cylinder { <-4.89722, -4.615423, -1.956756>, <-4.10278, -4.384577, 1.956756>, 0.3 texture { T_s_cut } }
cylinder { <-3.266427, -4.752871, -1.970152>, <-3.733573, -4.247129, 1.970152>, 0.3 texture { T_s_cut } }
cylinder { <-2.692214, -4.550075, -1.990112>, <-2.307786, -4.449925, 1.990112>, 0.3 texture { T_s_cut } }
cylinder { <-1.485992, -4.522474, -1.999825>, <-1.514008, -4.477526, 1.999825>, 0.3 texture { T_s_cut } }
cylinder { <-0.5013222, -4.521859, -1.99988>, <-0.4986778, -4.478141, 1.99988>, 0.3 texture { T_s_cut } }
cylinder { <0.4580302, -4.553686, -1.998839>, <0.5419698, -4.446314, 1.998839>, 0.3 texture { T_s_cut } }
cylinder { <1.511306, -4.477661, -1.999843>, <1.488694, -4.522339, 1.999843>, 0.3 texture { T_s_cut } }
cylinder { <2.55358, -4.568984, -1.998092>, <2.44642, -4.431016, 1.998092>, 0.3 texture { T_s_cut } }
cylinder { <3.74688, -4.339061, -1.978168>, <3.25312, -4.660939, 1.978168>, 0.3 texture { T_s_cut } }
cylinder { <4.466265, -4.347448, -1.993888>, <4.533735, -4.652552, 1.993888>, 0.3 texture { T_s_cut } }
cylinder { <-4.670323, -3.173182, -1.965752>, <-4.329677, -3.826818, 1.965752>, 0.3 texture { T_s_cut } }
cylinder { <-3.40193, -3.145062, -1.965808>, <-3.59807, -3.854938, 1.965808>, 0.3 texture { T_s_cut } }
cylinder { <-2.309892, -3.625222, -1.987002>, <-2.690108, -3.374778, 1.987002>, 0.3 texture { T_s_cut } }
cylinder { <-1.466994, -3.5225, -1.999601>, <-1.533006, -3.4775, 1.999601>, 0.3 texture { T_s_cut } }
cylinder { <-0.7726103, -3.511382, -1.981301>, <-0.2273897, -3.488618, 1.981301>, 0.3 texture { T_s_cut } }
cylinder { <0.5734996, -3.802115, -1.975683>, <0.4265004, -3.197885, 1.975683>, 0.3 texture { T_s_cut } }
cylinder { <1.901287, -3.434881, -1.958246>, <1.098713, -3.565119, 1.958246>, 0.3 texture { T_s_cut } }
cylinder { <2.187153, -3.239327, -1.958105>, <2.812847, -3.760673, 1.958105>, 0.3 texture { T_s_cut } }
cylinder { <3.493833, -3.387495, -1.996824>, <3.506167, -3.612505, 1.996824>, 0.3 texture { T_s_cut } }
cylinder { <4.725386, -3.375448, -1.983353>, <4.274614, -3.624552, 1.983353>, 0.3 texture { T_s_cut } }
cylinder { <-4.494731, -2.691942, -1.990761>, <-4.505269, -2.308058, 1.990761>, 0.3 texture { T_s_cut } }
cylinder { <-3.416812, -2.507883, -1.998254>, <-3.583188, -2.492117, 1.998254>, 0.3 texture { T_s_cut } }
cylinder { <-2.478367, -2.585074, -1.998073>, <-2.521633, -2.414926, 1.998073>, 0.3 texture { T_s_cut } }
cylinder { <-1.376961, -2.419701, -1.994596>, <-1.623039, -2.580299, 1.994596>, 0.3 texture { T_s_cut } }
cylinder { <-0.8946321, -2.414478, -1.958814>, <-0.1053679, -2.585522, 1.958814>, 0.3 texture { T_s_cut } }
cylinder { <0.4939123, -2.909017, -1.95772>, <0.5060877, -2.090983, 1.95772>, 0.3 texture { T_s_cut } }
cylinder { <1.490425, -2.540481, -1.999567>, <1.509575, -2.459519, 1.999567>, 0.3 texture { T_s_cut } }
cylinder { <2.166121, -2.37068, -1.967689>, <2.833879, -2.62932, 1.967689>, 0.3 texture { T_s_cut } }
cylinder { <3.22153, -2.566946, -1.979387>, <3.77847, -2.433054, 1.979387>, 0.3 texture { T_s_cut } }
cylinder { <4.482517, -2.690603, -1.99082>, <4.517483, -2.309397, 1.99082>, 0.3 texture { T_s_cut } }
cylinder { <-4.51483, -1.410211, -1.997928>, <-4.48517, -1.589789, 1.997928>, 0.3 texture { T_s_cut } }
cylinder { <-3.567776, -1.599887, -1.996354>, <-3.432224, -1.400113, 1.996354>, 0.3 texture { T_s_cut } }
cylinder { <-2.10729, -1.540048, -1.960657>, <-2.89271, -1.459952, 1.960657>, 0.3 texture { T_s_cut } }
cylinder { <-1.738252, -1.387374, -1.982562>, <-1.261748, -1.612626, 1.982562>, 0.3 texture { T_s_cut } }
cylinder { <-0.5055891, -1.562295, -1.999022>, <-0.4944109, -1.437705, 1.999022>, 0.3 texture { T_s_cut } }
cylinder { <0.4178962, -1.169547, -1.970802>, <0.5821038, -1.830453, 1.970802>, 0.3 texture { T_s_cut } }
cylinder { <1.51324, -1.495931, -1.999952>, <1.48676, -1.504069, 1.999952>, 0.3 texture { T_s_cut } }
cylinder { <2.508575, -1.785561, -1.97949>, <2.491425, -1.214439, 1.97949>, 0.3 texture { T_s_cut } }
cylinder { <3.600988, -1.429711, -1.996212>, <3.399012, -1.570289, 1.996212>, 0.3 texture { T_s_cut } }
cylinder { <4.667102, -1.362352, -1.988248>, <4.332898, -1.637648, 1.988248>, 0.3 texture { T_s_cut } }
cylinder { <-4.454236, -0.5054333, -1.999469>, <-4.545764, -0.4945667, 1.999469>, 0.3 texture { T_s_cut } }
cylinder { <-3.39312, -0.55366, -1.996421>, <-3.60688, -0.44634, 1.996421>, 0.3 texture { T_s_cut } }
cylinder { <-2.529622, -0.2082677, -1.978387>, <-2.470378, -0.7917323, 1.978387>, 0.3 texture { T_s_cut } }
cylinder { <-1.357627, -0.3607517, -1.99006>, <-1.642373, -0.6392483, 1.99006>, 0.3 texture { T_s_cut } }
cylinder { <-0.8080996, -0.7650953, -1.958264>, <-0.1919004, -0.2349047, 1.958264>, 0.3 texture { T_s_cut } }
cylinder { <0.2671675, -0.802347, -1.963256>, <0.7328325, -0.197653, 1.963256>, 0.3 texture { T_s_cut } }
cylinder { <1.663916, -0.7597602, -1.976273>, <1.336084, -0.2402398, 1.976273>, 0.3 texture { T_s_cut } }
cylinder { <2.611081, -0.4002648, -1.994421>, <2.388919, -0.5997352, 1.994421>, 0.3 texture { T_s_cut } }
cylinder { <3.262916, -0.7378544, -1.971603>, <3.737084, -0.2621456, 1.971603>, 0.3 texture { T_s_cut } }
cylinder { <4.174022, -0.3584257, -1.96817>, <4.825978, -0.6415743, 1.96817>, 0.3 texture { T_s_cut } }
cylinder { <-4.497362, 0.4737293, -1.999826>, <-4.502638, 0.5262707, 1.999826>, 0.3 texture { T_s_cut } }
cylinder { <-3.389563, 0.5121188, -1.996912>, <-3.610437, 0.4878812, 1.996912>, 0.3 texture { T_s_cut } }
cylinder { <-2.320954, 0.4663194, -1.991685>, <-2.679046, 0.5336806, 1.991685>, 0.3 texture { T_s_cut } }
cylinder { <-1.620114, 0.2724115, -1.983375>, <-1.379886, 0.7275885, 1.983375>, 0.3 texture { T_s_cut } }
cylinder { <-0.8148647, 0.4211415, -1.973485>, <-0.1851353, 0.5788585, 1.973485>, 0.3 texture { T_s_cut } }
cylinder { <0.5103837, 0.4439944, -1.999189>, <0.4896163, 0.5560056, 1.999189>, 0.3 texture { T_s_cut } }
cylinder { <1.423279, 0.5490861, -1.997925>, <1.576721, 0.4509139, 1.997925>, 0.3 texture { T_s_cut } }
cylinder { <2.725697, 0.6423074, -1.982122>, <2.274303, 0.3576926, 1.982122>, 0.3 texture { T_s_cut } }
cylinder { <3.495606, 0.4916593, -1.999978>, <3.504394, 0.5083407, 1.999978>, 0.3 texture { T_s_cut } }
cylinder { <4.288869, 0.2092736, -1.967461>, <4.711131, 0.7907264, 1.967461>, 0.3 texture { T_s_cut } }
cylinder { <-4.587342, 1.724593, -1.985429>, <-4.412658, 1.275407, 1.985429>, 0.3 texture { T_s_cut } }
cylinder { <-3.202478, 1.680034, -1.969535>, <-3.797522, 1.319966, 1.969535>, 0.3 texture { T_s_cut } }
cylinder { <-2.451176, 1.720844, -1.98717>, <-2.548824, 1.279156, 1.98717>, 0.3 texture { T_s_cut } }
cylinder { <-1.273058, 1.71237, -1.975701>, <-1.726942, 1.28763, 1.975701>, 0.3 texture { T_s_cut } }
cylinder { <-0.268136, 1.671705, -1.97908>, <-0.731864, 1.328295, 1.97908>, 0.3 texture { T_s_cut } }
cylinder { <0.484786, 1.470043, -1.999718>, <0.515214, 1.529957, 1.999718>, 0.3 texture { T_s_cut } }
cylinder { <1.134038, 1.418395, -1.964539>, <1.865962, 1.581605, 1.964539>, 0.3 texture { T_s_cut } }
cylinder { <2.536938, 1.431476, -1.998484>, <2.463062, 1.568524, 1.998484>, 0.3 texture { T_s_cut } }
cylinder { <3.531267, 1.475963, -1.999611>, <3.468733, 1.524037, 1.999611>, 0.3 texture { T_s_cut } }
cylinder { <4.648093, 1.576956, -1.993024>, <4.351907, 1.423044, 1.993024>, 0.3 texture { T_s_cut } }
cylinder { <-4.351835, 2.870771, -1.959739>, <-4.648165, 2.129229, 1.959739>, 0.3 texture { T_s_cut } }
cylinder { <-3.420255, 2.899732, -1.958023>, <-3.579745, 2.100268, 1.958023>, 0.3 texture { T_s_cut } }
cylinder { <-2.779876, 2.656772, -1.974105>, <-2.220124, 2.343228, 1.974105>, 0.3 texture { T_s_cut } }
cylinder { <-1.702655, 2.708377, -1.978765>, <-1.297345, 2.291623, 1.978765>, 0.3 texture { T_s_cut } }
cylinder { <-0.5560096, 2.568377, -1.998046>, <-0.4439904, 2.431623, 1.998046>, 0.3 texture { T_s_cut } }
cylinder { <0.6531528, 2.703691, -1.983697>, <0.3468472, 2.296309, 1.983697>, 0.3 texture { T_s_cut } }
cylinder { <1.777321, 2.24831, -1.964623>, <1.222679, 2.75169, 1.964623>, 0.3 texture { T_s_cut } }
cylinder { <2.353044, 2.517566, -1.994516>, <2.646956, 2.482434, 1.994516>, 0.3 texture { T_s_cut } }
cylinder { <3.701001, 2.189614, -1.965517>, <3.298999, 2.810386, 1.965517>, 0.3 texture { T_s_cut } }
cylinder { <4.550272, 2.8192, -1.973723>, <4.449728, 2.1808, 1.973723>, 0.3 texture { T_s_cut } }
cylinder { <-4.187341, 3.591103, -1.973308>, <-4.812659, 3.408897, 1.973308>, 0.3 texture { T_s_cut } }
cylinder { <-3.26942, 3.355475, -1.9814>, <-3.73058, 3.644525, 1.9814>, 0.3 texture { T_s_cut } }
cylinder { <-2.477867, 3.222047, -1.980468>, <-2.522133, 3.777953, 1.980468>, 0.3 texture { T_s_cut } }
cylinder { <-1.511978, 3.50577, -1.999956>, <-1.488022, 3.49423, 1.999956>, 0.3 texture { T_s_cut } }
cylinder { <-0.4505259, 3.459986, -1.998988>, <-0.5494741, 3.540014, 1.998988>, 0.3 texture { T_s_cut } }
cylinder { <0.8386338, 3.698597, -1.961093>, <0.1613662, 3.301403, 1.961093>, 0.3 texture { T_s_cut } }
cylinder { <1.477829, 3.584329, -1.998098>, <1.522171, 3.415671, 1.998098>, 0.3 texture { T_s_cut } }
cylinder { <2.586683, 3.147058, -1.966702>, <2.413317, 3.852942, 1.966702>, 0.3 texture { T_s_cut } }
cylinder { <3.493572, 3.538363, -1.999622>, <3.506428, 3.461637, 1.999622>, 0.3 texture { T_s_cut } }
cylinder { <4.351887, 3.620224, -1.990881>, <4.648113, 3.379776, 1.990881>, 0.3 texture { T_s_cut } }
cylinder { <-4.504972, 4.752748, -1.983959>, <-4.495028, 4.247252, 1.983959>, 0.3 texture { T_s_cut } }
cylinder { <-3.511214, 4.575614, -1.998539>, <-3.488786, 4.424386, 1.998539>, 0.3 texture { T_s_cut } }
cylinder { <-2.395362, 4.744131, -1.982284>, <-2.604638, 4.255869, 1.982284>, 0.3 texture { T_s_cut } }
cylinder { <-1.423416, 4.30826, -1.989314>, <-1.576584, 4.69174, 1.989314>, 0.3 texture { T_s_cut } }
cylinder { <-0.7185337, 4.800515, -1.96518>, <-0.2814663, 4.199485, 1.96518>, 0.3 texture { T_s_cut } }
cylinder { <0.7425461, 4.503398, -1.985235>, <0.2574539, 4.496602, 1.985235>, 0.3 texture { T_s_cut } }
cylinder { <1.377131, 4.536665, -1.995885>, <1.622869, 4.463335, 1.995885>, 0.3 texture { T_s_cut } }
cylinder { <2.353158, 4.363999, -1.98996>, <2.646842, 4.636001, 1.98996>, 0.3 texture { T_s_cut } }
cylinder { <3.668913, 4.21086, -1.971767>, <3.331087, 4.78914, 1.971767>, 0.3 texture { T_s_cut } }
cylinder { <4.261955, 4.403761, -1.98345>, <4.738045, 4.596239, 1.98345>, 0.3 texture { T_s_cut } }
}

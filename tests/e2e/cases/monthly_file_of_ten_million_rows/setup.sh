awk 'BEGIN { print "x,y,v1"; for (i = 0; i < 10000000; i++) printf "%d,%d,%d.5\n", i % 102 + 1, int(i / 102) % 108 + 1, i % 97 }' > PM_Zuvo_NORTHCA4KM.201401.csv

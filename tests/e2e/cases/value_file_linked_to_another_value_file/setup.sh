ln -s v1.csv v2.csv

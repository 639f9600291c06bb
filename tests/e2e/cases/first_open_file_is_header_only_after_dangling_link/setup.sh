ln -s no_such_file.csv PM_Zuvo_NORTHCA4KM.201401.csv

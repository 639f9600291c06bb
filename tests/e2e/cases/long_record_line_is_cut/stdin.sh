printf '%s\n' 'idnumber,year.in,month.in,year.out,month.out,latitude,longitude,notes'
printf '1001,2014,1,2014,1,37,-120.5,'
head -c 3000 /dev/zero | tr '\000' x
printf ',extra\r1003,2014,1,2014,1,37,-120.5,skipped\n'
printf '1002,2014,1,2014,1,38.5,-121.5,short\n'

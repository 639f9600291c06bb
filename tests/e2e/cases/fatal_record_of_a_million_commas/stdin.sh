echo idnumber,year.in,month.in,year.out,month.out,latitude,longitude
echo 1,2014,1,2014,1,37,-120.5
head -c 1000000 /dev/zero | tr "\\000" ,
echo
echo 2,2014,1,2014,1,37,-120.5

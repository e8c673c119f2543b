' A comment line
; another
CONNECT http://127.0.0.1:8080/ -u:ana -p:secreto \ VERSION -s -k
SET FLUSH_SKIP=5
ALIAS cd=CHDIR
cd "/Carpeta con espacios/sub" \ DIR -a [x|y]
IF $FLUSH_SKIP == 5 ECHO cinco
WHILE "a" != "b" ECHO "dentro \ fuera"
FOR i=1 TO 3 ECHO $i
ENCRYPT -p:frase texto
PROMPT $P$G$T$$
HELP version
DIR -x:valor -y "sin cerrar
UPDATE . -f:Name="Nuevo" -f:Text=[a\b]

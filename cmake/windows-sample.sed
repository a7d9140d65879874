# The sample configuration as the Windows ZIP carries it: the paths of a
# board in C:\BBS whose mailer keeps its directories under C:\FTN.
s|^MSGBASE /srv/bbs/NETMAILM.DEF$|MSGBASE C:\\BBS\\NETMAILM.DEF|
s|^NETMAIL /var/spool/ftn/netmail$|NETMAIL C:\\FTN\\NETMAIL|
s|^OUTBOUND /var/spool/ftn/outbound$|OUTBOUND C:\\FTN\\OUTBOUND|
s|OUTBOUND/nnnnnnnn.pnt|OUTBOUND\\nnnnnnnn.pnt|
s|outbound.002)|OUTBOUND.002)|
s|^;INBOUND /var/spool/ftn/inbound/secure$|;INBOUND C:\\FTN\\INBOUND\\SECURE|
s|^;BADDIR /var/spool/ftn/bad$|;BADDIR C:\\FTN\\BAD|

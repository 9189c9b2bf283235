# A Graphite line receiver on a free loopback port: prints the port and a
# line feed, then appends every line it receives to the file named by its
# argument, until it is ended. Perl is on every Debian system.
use strict;
use warnings;
use IO::Handle;
use IO::Socket::INET;

my $server = IO::Socket::INET->new(
  LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1
) or die "graphite_sink: cannot listen: $!\n";
open(my $out, '>>', $ARGV[0]) or die "graphite_sink: $ARGV[0]: $!\n";
$out->autoflush(1);
STDOUT->autoflush(1);
print $server->sockport, "\n";
while (my $client = $server->accept) {
  print $out $_ while <$client>;
}

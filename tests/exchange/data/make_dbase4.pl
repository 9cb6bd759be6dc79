# Writes a dBASE IV table with a memo file (.dbt with block headers) through Perl's XBase.
#
# usage: perl make_dbase4.pl PATH
use strict;
use warnings;
use XBase;

my $table = XBase->create(
    name => $ARGV[0],
    version => 4,
    field_names => ["NAME", "NOTE"],
    field_types => ["C", "M"],
    field_lengths => [10, 10],
    field_decimals => [0, 0]) or die XBase->errstr;
$table->set_record(0, "Ann", "first\r\nsecond") or die $table->errstr;
$table->set_record(1, "Bob", "") or die $table->errstr;
$table->set_record(2, "Cy", "z" x 1500) or die $table->errstr;
$table->close;

select n.sp85, n.descr from sc84 n join dt4824 as d on d.sp4812 = n.id
where exists (select 1 from sc84 x where x.id = n.id and sp85 > '');

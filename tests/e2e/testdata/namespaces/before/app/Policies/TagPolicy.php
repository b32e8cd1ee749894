<?php

namespace App\Policies;

class TagPolicy extends \App\Plivex\Modules\TagPolicy\Policies\TagPolicyBase
{
}
